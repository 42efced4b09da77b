#!/usr/bin/python3
"""Prints the one table of bench/all.sh: every figure beside its anchor and the ratio,
its target, and PASS or FAIL where the target is a number.

    report.py FIGURES_JSONL STATUS_TSV

FIGURES_JSONL holds the JSON lines the benchmarks appended (bench/support/bench_result.*);
STATUS_TSV one line per benchmark run: name, status, seconds, log file.
"""
import json
import re
import sys


def number(v):
    if v is None:
        return "n/a"
    a = abs(v)
    if a == int(a):
        return f"{v:,.0f}"
    if a >= 1000:
        return f"{v:,.0f}"
    if a >= 100:
        return f"{v:.0f}"
    if a >= 10:
        return f"{v:.1f}"
    return f"{v:.2f}" if a >= 0.01 else f"{v:.3g}"


def met(f, ratio):
    """Whether the figure meets its target, for the targets that say it in numbers:
    "< N unit", "<= N unit", "0", "<= K x anchor", ">= K x anchor". Empty otherwise."""
    target, v = f.get("target", ""), f.get("value")
    if v is None or not target:
        return ""
    m = re.fullmatch(r"(<=|>=|<|>) ?([0-9.]+) x anchor", target)
    if m:
        if ratio is None:
            return ""
        v, limit = ratio, float(m.group(2))
    else:
        m = re.fullmatch(r"(<=|>=|<|>)? ?([0-9.]+)( (\S+))?", target)
        if not m or (m.group(4) and m.group(4) != f.get("unit")):
            return ""
        limit = float(m.group(2))
    op = m.group(1) or "=="
    ok = {"<": v < limit, "<=": v <= limit, ">": v > limit, ">=": v >= limit, "==": v == limit}[op]
    return "PASS" if ok else "FAIL"


def rows_of(figures):
    for f in figures:
        value = f"{number(f.get('value'))} {f.get('unit', '')}".strip()
        if "anchor" in f:
            anchor = f"{number(f.get('anchor_value'))} {f.get('unit', '')} ({f['anchor']})"
            v, a = f.get("value"), f.get("anchor_value")
            r = v / a if v is not None and a not in (None, 0) else None
            ratio = f"{r:.2f}" if r is not None else "n/a"
        else:
            anchor, ratio, r = "—", "—", None
        load = f"{f['load']:.1f}" if isinstance(f.get("load"), (int, float)) else "—"
        yield [f.get("figure", "?"), value, anchor, ratio, f.get("target", "—"), met(f, r), load]


def main():
    figures_path, status_path = sys.argv[1], sys.argv[2]
    figures = []
    with open(figures_path, encoding="utf-8") as fh:
        for line in fh:
            line = line.strip()
            if line:
                try:
                    figures.append(json.loads(line))
                except json.JSONDecodeError:
                    print(f"unreadable figure line: {line}", file=sys.stderr)
    runs = []
    with open(status_path, encoding="utf-8") as fh:
        for line in fh:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 4:
                runs.append(parts)

    header = ["figure", "value", "anchor (same run)", "ratio", "target", "verdict", "load"]
    table = []
    for name, status, seconds, log in runs:
        table.append([f"{name}  ({status}, {seconds} s)", "", "", "", "", "", ""])
        own = [f for f in figures if f.get("bench") == name]
        if not own and not status.startswith("skipped"):
            table.append(["  no figures recorded: see " + log, "", "", "", "", "", ""])
        for row in rows_of(own):
            table.append(["  " + row[0]] + row[1:])
    # Figures of a benchmark that all.sh did not name (a run started by hand into the same file).
    named = {r[0] for r in runs}
    for name in sorted({f.get("bench", "?") for f in figures} - named):
        table.append([name, "", "", "", "", "", ""])
        for row in rows_of([f for f in figures if f.get("bench") == name]):
            table.append(["  " + row[0]] + row[1:])

    widths = [max(len(r[i]) for r in table + [header]) for i in range(len(header))]
    def show(r):
        return "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()
    print(show(header))
    print(show(["-" * w for w in widths]))
    for r in table:
        print(show(r))


if __name__ == "__main__":
    main()
