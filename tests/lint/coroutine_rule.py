#!/usr/bin/env python3
"""Fails on the coroutine shapes Debian 12's g++ 12 miscompiles (README "g++ 12 and
coroutines"), naming file:line for each:

  call       a coroutine of ours with a by-value parameter that has a destructor,
             called inside a co_await expression (its argument is destroyed twice)
  operator   Asio's awaitable operators (|| and &&) inside a co_await expression: they
             are coroutines taking both awaitables by value
  lambda     a capturing lambda built inside a co_await expression
  braces     a braced list inside a co_await expression
  negated    `!co_await ...`
  loop       a co_await inside a `while (...)` or `for (...)` head

The coroutines are found by their declarations: a function declared returning Task<...>
or awaitable<...> in the scanned sources, told apart from like-named ones by how many
arguments the call passes. What passes on purpose:
  - Asio's own operations (async_* with use_tuple or use_awaitable, co_spawn, post,
    async_initiate, this_coro::*): ordinary functions that hand back a finished
    awaitable, so no coroutine of theirs is called inside the co_await expression;
    their arguments are still scanned (co_spawn(ex, f(std::move(s)), ...) fails).
  - By-value parameters of the types in TRIVIAL_TYPES: no destructor, so a second
    destruction does nothing.
  - References and pointers: nothing of theirs is destroyed.
platform/deadline.hpp's before() is a coroutine taking the operation by value, so it is
held to the rule like any other: made first, awaited by name.
Coroutines held in a std::function or written as lambdas are not found (the
capturing-lambda rule covers the lambdas built inside a co_await).

Usage: coroutine_rule.py [ROOT]   scans ROOT (default: the checkout holding this script)
       coroutine_rule.py --self-test
"""
import re
import sys
from pathlib import Path

SOURCE_DIRS = ["app", "modbus", "platform", "tests", "bench", "fuzz"]

# By-value parameter types with no destructor (destroying one twice does nothing), each
# with the reason it has none.
TRIVIAL_TYPES = {
    r"bool|char|int|unsigned|long|double|float": "built-in",
    r"(std::)?u?int(8|16|32|64)_t|(std::)?size_t": "built-in",
    r"(RegisterLink::)?Deadline|(std::chrono::steady_clock|Clock)::(time_point|duration)|std::chrono::\w+": "a count of ticks",
    r"std::string_view|std::span<.*>|asio::(mutable|const)_buffer": "a pointer and a size, owning nothing",
    r"ExpectedAnswer": "modbus/codec/tcp_answer_matcher.hpp: three integers",
    r"Adu|Pdu|RtuAdu|FixedVector<.*>": "modbus/codec/fixed_vector.hpp: bytes in place, asserted there",
}
TRIVIAL = re.compile(r"^(?:const\s+)?(?:%s)$" % "|".join(f"(?:{t})" for t in TRIVIAL_TYPES))

IDENT = re.compile(r"[A-Za-z_]\w*")


def strip(text):
    """Comments, string and character literals blanked out; offsets and lines kept."""
    out = []
    i, n = 0, len(text)
    blank = lambda s: re.sub(r"[^\n]", " ", s)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(blank(text[i:j]))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(blank(text[i:j]))
            i = j
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and not (i and (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i)
            delim = text[i + 2:open_paren]
            j = text.find(")" + delim + '"', open_paren)
            j = n if j < 0 else j + len(delim) + 2
            out.append('R""' + blank(text[i + 3:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i and text[i - 1].isalnum():  # digit separator: 1'000
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + blank(text[i + 1:j - 1]) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


CLOSE = {"(": ")", "[": "]", "{": "}", "<": ">"}


def match(text, i):
    """Index just past the bracket that closes the one at text[i]."""
    opening, closing = text[i], CLOSE[text[i]]
    depth = 0
    for j in range(i, len(text)):
        if text[j] == opening:
            depth += 1
        elif text[j] == closing:
            depth -= 1
            if depth == 0:
                return j + 1
        elif opening == "<" and text[j] in ";{}":
            return -1  # a comparison, not a template argument list
    return -1


def top_level_split(text, sep=","):
    """text cut at each sep outside brackets, the pieces trimmed, empty ones dropped."""
    parts, depth, start = [], 0, 0
    for j, c in enumerate(text):
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == sep and depth == 0:
            parts.append(text[start:j])
            start = j + 1
    parts.append(text[start:])
    return [p.strip() for p in parts if p.strip()]


class Declaration:
    """A coroutine's parameter list: how many arguments it takes, and which of its
    parameters are taken by value and have a destructor."""

    def __init__(self, params):
        params = [p for p in top_level_split(params) if p != "void"]
        self.most = len(params)
        self.least = len([p for p in params if "=" not in p])
        self.with_destructor = []
        for param in params:
            param = param.split("=")[0].strip()
            if "&" in param or "*" in param:
                continue
            words = param.rsplit(None, 1)
            kind = words[0] if len(words) == 2 and IDENT.fullmatch(words[1]) else param
            if not TRIVIAL.match(re.sub(r"\s+", " ", kind)):
                self.with_destructor.append(param)

    def takes(self, count):
        return self.least <= count <= self.most


DECLARATION = re.compile(r"\b(?:Task|awaitable)\s*<")


def declarations(text):
    """(name, Declaration) of each coroutine declared in text."""
    for m in DECLARATION.finditer(text):
        end = match(text, m.end() - 1)
        if end < 0:
            continue
        name = re.compile(r"\s*(?:[A-Za-z_]\w*\s*::\s*)*([A-Za-z_]\w*)\s*\(").match(text, end)
        if not name or name.group(1) == "operator":
            continue
        close = match(text, name.end() - 1)
        if close < 0:
            continue
        yield name.group(1), Declaration(text[name.end():close - 1])


def operand_end(text, i):
    """End of the operand of a co_await whose text starts at i (a unary expression)."""
    n = len(text)
    while i < n and text[i].isspace():
        i += 1
    if i < n and text[i] == "(":
        return match(text, i)
    while i < n:
        c = text[i]
        if c.isspace():
            j = i
            while j < n and text[j].isspace():
                j += 1
            if j < n and (text[j] in "([{." or text.startswith("->", j) or text.startswith("::", j)):
                i = j
                continue
            return i
        if c == "[":  # a lambda, or a subscript
            i = match(text, i)
        elif c == "(":
            i = match(text, i)
        elif c == "{" and i and (text[i - 1] in ")]" or text[i - 1].isspace() or IDENT.match(text[i - 1])):
            i = match(text, i)
        elif c == "<":
            j = match(text, i)
            if j < 0:
                return i
            i = j
        elif text.startswith("->", i):
            i += 2
            while i < n and text[i].isspace():
                i += 1
        elif text.startswith("::", i):
            i += 2
        elif c == "." or c == "*" or c == "&" or IDENT.match(c):
            i += 1
        else:
            return i
        if i < 0:
            return n
    return i


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def lambda_spans(operand):
    """(start of capture, end of body, capture text) of each lambda in operand."""
    spans = []
    for m in re.finditer(r"\[", operand):
        before = operand[:m.start()].rstrip()
        if before and (before[-1] in ")]" or before[-1].isalnum() or before[-1] == "_"):
            continue  # a subscript
        capture_end = match(operand, m.start())
        body = operand.find("{", capture_end)
        if capture_end < 0 or body < 0:
            continue
        spans.append((m.start(), match(operand, body), operand[m.start() + 1:capture_end - 1].strip()))
    return spans


def check_operand(operand, risky, local):
    """(offset in operand, rule, message) of each forbidden shape inside one operand."""
    found = []
    lambdas = lambda_spans(operand)
    inside_lambda = lambda k: any(a <= k < b for a, b, _ in lambdas)
    for start, _, capture in lambdas:
        if capture:
            found.append((start, "lambda", f"capturing lambda [{capture}] built inside co_await"))
    for m in re.finditer(r"\{", operand):
        if not inside_lambda(m.start()) and not any(operand.find("{", a) == m.start() for a, _, _ in lambdas):
            found.append((m.start(), "braces", "braced list inside co_await"))
    stripped = operand.strip()
    if stripped.startswith("(") and match(stripped, 0) == len(stripped):
        outside = top_level_text(stripped[1:-1])
        for part in ("||", "&&"):
            if part in outside:
                found.append((operand.find(part), "operator", f"awaitable operator {part} inside co_await"))
    for m in re.finditer(r"([A-Za-z_]\w*)\s*(?=\()", operand):
        name = m.group(1)
        if inside_lambda(m.start()) or name not in risky:
            continue
        close = match(operand, m.end())
        args = operand[m.end() + 1:close - 1].strip() if close > 0 else ""
        if not args:
            continue
        before = operand[:m.start()].rstrip()
        member = before.endswith((".", "->", "::"))
        decls = risky[name] if member or name not in local else local[name]
        # Overloads and like-named members elsewhere: those that take this many arguments.
        count = len(top_level_split(args))
        decls = [d for d in decls if d.takes(count)] or decls
        params = [p for d in decls for p in d.with_destructor]
        if params:
            found.append((m.start(), "call",
                          f"{name}(...) called inside co_await with a by-value parameter that has a "
                          f"destructor ({params[0]})"))
    return found


def top_level_text(inner):
    """inner without whatever sits inside nested brackets."""
    depth, out = 0, []
    for c in inner:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def check_text(text, risky, local):
    """(line, rule, message) of each forbidden shape in one stripped source text."""
    found = []
    for m in re.finditer(r"\bco_await\b", text):
        end = operand_end(text, m.end())
        operand = text[m.end():end]
        for offset, rule, message in check_operand(operand, risky, local):
            found.append((line_of(text, m.end() + offset), rule, message))
        if re.search(r"!\s*\(?\s*$", text[:m.start()]):
            found.append((line_of(text, m.start()), "negated", "!co_await: await into a named variable, then test it"))
    for m in re.finditer(r"\b(while|for)\s*\(", text):
        close = match(text, m.end() - 1)
        inner = text[m.end():close - 1] if close > 0 else ""
        k = inner.find("co_await")
        if k >= 0 and re.search(r"\bco_await\b", inner):
            found.append((line_of(text, m.end() + k), "loop",
                          f"co_await in a {m.group(1)} head: await into a named variable inside the loop"))
    return sorted(set(found))


def collect(texts):
    """The coroutines' declarations by name: all of them, and those of each file."""
    everywhere, per_file = {}, {}
    for path, text in texts.items():
        for name, declaration in declarations(text):
            everywhere.setdefault(name, []).append(declaration)
            per_file.setdefault(path, {}).setdefault(name, []).append(declaration)
    return everywhere, per_file


def local_declarations(path, per_file):
    """Declarations an unqualified call in path sees first: its own and its header's."""
    local = {}
    for other in {path, path.with_suffix(".hpp")}:
        for name, decls in per_file.get(other, {}).items():
            local.setdefault(name, []).extend(decls)
    return local


def check_tree(root):
    files = [p for d in SOURCE_DIRS for p in sorted((root / d).rglob("*")) if p.suffix in (".cpp", ".hpp")]
    texts = {p: strip(p.read_text(encoding="utf-8", errors="replace")) for p in files}
    everywhere, per_file = collect(texts)
    faults = []
    for path, text in texts.items():
        for line, rule, message in check_text(text, everywhere, local_declarations(path, per_file)):
            faults.append(f"{path.relative_to(root)}:{line}: [{rule}] {message}")
    return faults


# Snippets and the rules they break; the checker must tell each apart.
SELF_TEST = [
    ("Task<int> f(std::string s); Task<void> g() { co_await f(name); }", ["call"]),
    ("Task<int> f(std::string s); Task<void> g() { co_return co_await x.f(std::move(name)); }", ["call"]),
    ("Task<int> f(std::string s); Task<void> g() { auto t = f(name); co_await std::move(t); }", []),
    ("Task<int> f(std::string s); Task<void> g() { co_await asio::co_spawn(ex, f(std::move(s)), asio::use_awaitable); }",
     ["call"]),
    ("Task<int> f(std::string s); Task<void> g() { auto t = f(std::move(s)); "
     "co_await asio::co_spawn(ex, std::move(t), asio::use_awaitable); }", []),
    ("Task<int> f(std::uint16_t a, Deadline d, const Bytes& b); Task<void> g() { co_await f(1, d, bytes); }", []),
    ("Task<int> f(); Task<void> g() { co_await f(); }", []),
    ("Task<int> write(std::span<const std::uint8_t> b); Task<int> write(Tag t, Value v); "
     "Task<void> g() { co_await port.write(bytes); }", []),
    ("Task<int> write(std::span<const std::uint8_t> b); Task<int> write(Tag t, Value v); "
     "Task<void> g() { co_await client->write(std::move(tag), v); }", ["call"]),
    ("Task<int> f(std::vector<int> v = {}); Task<void> g() { co_await f(); }", []),
    ("Task<void> g() { co_await (a.async_read_some(buf, use_tuple) || t.async_wait(use_tuple)); }", ["operator"]),
    ("Task<void> g() { auto both = a || b; co_await std::move(both); }", []),
    ("Task<void> g() { co_await f(a || b); }", []),
    ("Task<void> g() { co_await asio::co_spawn(ex, [&]() -> Task<void> { co_return; }, asio::use_awaitable); }",
     ["lambda"]),
    ("Task<void> g() { co_await std::apply([&](auto&... a) { return body(a...); }, args); }", ["lambda"]),
    ("Task<void> g() { co_await asio::co_spawn(ex, []() -> Task<void> { co_return; }, asio::use_awaitable); }", []),
    ("Task<void> g() { co_await connect(socket, std::array{endpoint}, expiry); }", ["braces"]),
    ("Task<void> g() { co_await receive(request, {tid, function}, deadline); }", ["braces"]),
    ("Task<void> g() { const Words w{1, 2}; co_await write(w); }", []),
    ("Task<void> g() { if (!co_await ready()) co_return; }", ["negated"]),
    ("Task<void> g() { const bool ok = co_await ready(); if (!ok) co_return; }", []),
    ("Task<void> g() { while (auto item = co_await rx.recv()) use(*item); }", ["loop"]),
    ("Task<void> g() { for (int i = 0; i < 3 && co_await more(); ++i) {} }", ["loop"]),
    ("Task<void> g() { for (int i = 0; i < 3; ++i) co_await step(i); }", []),
    ("Task<void> g() { // co_await f(name) with a by-value name\n co_await a.ended(); }", []),
    ('Task<int> f(std::string s); Task<void> g() { log("co_await f(x) {"); co_await done(); }', []),
    ("Task<void> g() { auto [ec, n] = co_await s.async_read_some(asio::buffer(d), use_tuple); }", []),
]


def self_test():
    failures = []
    for snippet, expected in SELF_TEST:
        text = strip(snippet)
        risky, _ = collect({Path("snippet.cpp"): text})
        got = sorted({rule for _, rule, _ in check_text(text, risky, {})})
        if got != sorted(expected):
            failures.append(f"expected {expected}, got {got}: {snippet}")
    for failure in failures:
        print(failure)
    print(f"{len(SELF_TEST) - len(failures)} of {len(SELF_TEST)} snippets judged right")
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
    faults = check_tree(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} coroutine shapes g++ 12 miscompiles: README "g++ 12 and coroutines"')
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
