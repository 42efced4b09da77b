#include "platform/json/plain_parse.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace qv::json {

namespace {

// The full parser refuses to open more than 128 containers; well below that, this one
// leaves the text to it.
constexpr int kMaxDepth = 100;

class PlainParser {
public:
    explicit PlainParser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<Value> document() {
        Value root;
        skip_space();
        if (!value(root, 0)) return std::nullopt;
        skip_space();
        if (p_ != end_) return std::nullopt;
        return root;
    }

private:
    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    bool value(Value& out, int depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"':
                out.kind = Value::Kind::String;
                return string(out.string);
            case 't':
                out.kind = Value::Kind::Bool;
                out.boolean = true;
                return literal("true");
            case 'f':
                out.kind = Value::Kind::Bool;
                out.boolean = false;
                return literal("false");
            case 'n': out.kind = Value::Kind::Null; return literal("null");
            default: return number(out);
        }
    }

    // A container's elements are gathered on a stack shared by all levels and moved into
    // a vector of their exact number when it closes: one allocation per container
    // instead of one for each time a growing vector fills.
    bool object(Value& out, int depth) {
        out.kind = Value::Kind::Object;
        const std::size_t base = members_.size();
        const bool ok = elements(depth, '}', [&] {
            if (p_ == end_ || *p_ != '"') return false;
            Member m;
            if (!string(m.first)) return false;
            skip_space();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skip_space();
            if (!value(m.second, depth)) return false;
            members_.push_back(std::move(m));
            return true;
        });
        take(members_, base, out.object);
        return ok;
    }

    bool array(Value& out, int depth) {
        out.kind = Value::Kind::Array;
        const std::size_t base = values_.size();
        const bool ok = elements(depth, ']', [&] {
            Value item;
            if (!value(item, depth)) return false;
            values_.push_back(std::move(item));
            return true;
        });
        take(values_, base, out.array);
        return ok;
    }

    template <typename T>
    static void take(std::vector<T>& stack, std::size_t base, std::vector<T>& into) {
        const auto first = stack.begin() + static_cast<std::ptrdiff_t>(base);
        into.assign(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
        stack.erase(first, stack.end());
    }

    // The comma-separated elements of a container up to its closing character; p_ is at
    // the opening one.
    template <typename Element>
    bool elements(int depth, char close, Element element) {
        if (depth > kMaxDepth) return false;
        ++p_;
        skip_space();
        if (p_ != end_ && *p_ == close) {
            ++p_;
            return true;
        }
        for (;;) {
            if (!element()) return false;
            skip_space();
            if (p_ == end_) return false;
            if (*p_ == close) {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
            skip_space();
        }
    }

    // ASCII text with the short escapes; \u escapes, other bytes above 0x7F (which the
    // full parser checks as UTF-8) and control characters are left to the full parser.
    bool string(std::string& out) {
        ++p_;  // '"'
        const char* run = p_;
        for (;;) {
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c < 0x20 || c > 0x7F) return false;
            if (c != '\\') {
                ++p_;
                continue;
            }
            out.append(run, p_);
            if (++p_ == end_) return false;
            switch (*p_) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                default: return false;
            }
            run = ++p_;
        }
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // The JSON number grammar. Integers keep their sign class as the full parser's
    // reader does (negative ones as Int, the rest, "-0" too, as Uint); longer integers,
    // and decimals the conversion cannot give as a finite double, go to the full parser.
    bool number(Value& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !is_digit(*p_)) return false;
        if (*p_ == '0') {
            ++p_;
            if (p_ != end_ && is_digit(*p_)) return false;
        } else {
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        bool decimal = false;
        if (p_ != end_ && *p_ == '.') {
            decimal = true;
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) return false;
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            decimal = true;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !is_digit(*p_)) return false;
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        if (decimal) {
            double x = 0;
            auto [ptr, ec] = std::from_chars(start, p_, x);
            if (ec != std::errc() || ptr != p_ || !std::isfinite(x)) return false;
            out.kind = Value::Kind::Float;
            out.float_value = x;
            return true;
        }
        const char* digits = negative ? start + 1 : start;
        if (p_ - digits > 18) return false;
        std::uint64_t n = 0;
        for (const char* d = digits; d != p_; ++d) n = n * 10 + static_cast<std::uint64_t>(*d - '0');
        if (negative && n != 0) {
            out.kind = Value::Kind::Int;
            out.int_value = -static_cast<std::int64_t>(n);
        } else {
            out.kind = Value::Kind::Uint;
            out.uint_value = n;
        }
        return true;
    }

    const char* p_;
    const char* end_;
    std::vector<Value> values_;
    std::vector<Member> members_;
};

}  // namespace

std::optional<Value> parse_plain(std::string_view text) { return PlainParser(text).document(); }

}  // namespace qv::json
