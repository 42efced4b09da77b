/*
 * Turns parsed values into C++ types and words the errors for values that do not fit. The scalar
 * readers decide by the value's kind alone and never convert between strings, booleans and
 * numbers. On a mismatch they return an error built by invalid_type or invalid_value, which both
 * rely on describe_unexpected to show the value found. Nothing here keeps state between calls.
 */
#include "platform/json/read.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv::json {

namespace {

// Shortest text that reads back as the same number; an integral value keeps a
// decimal point so that it cannot be mistaken for an integer in a message.
std::string float_text(double x) {
    // NaN and the infinities are answered first: their text has neither a point nor an "e", so the
    // last step would add ".0" to it.
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
    if (ec != std::errc{}) return "?";
    std::string s(buf, end);
    // 12.0 is converted to "12" and becomes "12.0"; "1e+300" has its exponent and stays as it is.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// A string as it is shown inside a message: quoted, with quotes, backslashes and
// control characters escaped so the message stays on one line.
std::string quote_text(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Integers accept JSON integers only: a fraction is the wrong type, an integer
// outside the range the wrong value.
template <typename T>
Result<T> read_unsigned(const Value& v, std::string_view expected) {
    // Relies on the parsers giving kind Int to negative numbers only, so an Int is out of range
    // for every unsigned type. For u8, 300 and -1 are invalid values, while 3.0 is an invalid type
    // although it is integral.
    switch (v.kind) {
        case Value::Kind::Uint:
            // The limit is compared in 64 bits, before the cast, which would otherwise cut 300
            // down to 44 for u8.
            if (v.uint_value > std::numeric_limits<T>::max()) return Err{invalid_value(v, expected)};
            return static_cast<T>(v.uint_value);
        case Value::Kind::Int: return Err{invalid_value(v, expected)};
        default: return Err{invalid_type(v, expected)};
    }
}

}  // namespace

// Containers are named by kind only, so their contents never swell a message; a string is shown
// whole.
std::string describe_unexpected(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
        case Value::Kind::Int: return "integer `" + std::to_string(v.int_value) + "`";
        case Value::Kind::Uint: return "integer `" + std::to_string(v.uint_value) + "`";
        case Value::Kind::Float: return "floating point `" + float_text(v.float_value) + "`";
        case Value::Kind::String: return "string " + quote_text(v.string);
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
    }
    // Reached only when the kind is none of the enumerators.
    return "value";
}

std::string invalid_type(const Value& v, std::string_view expected) {
    return "invalid type: " + describe_unexpected(v) + ", expected " + std::string(expected);
}

// For a value of an acceptable kind whose content does not fit, such as a number out of range; a
// wrong kind goes to invalid_type.
std::string invalid_value(const Value& v, std::string_view expected) {
    return "invalid value: " + describe_unexpected(v) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string duplicate_field(std::string_view field) { return "duplicate field `" + std::string(field) + "`"; }

std::string unknown_variant(std::string_view got, std::string_view expected) {
    return "unknown variant `" + std::string(got) + "`, expected " + std::string(expected);
}

std::string invalid_length(std::size_t len, std::string_view expected) {
    return "invalid length " + std::to_string(len) + ", expected " + std::string(expected);
}

// Names appear in the order given; an empty list leaves just "one of ".
std::string one_of(std::initializer_list<std::string_view> names) {
    std::string out = "one of ";
    bool first = true;
    for (auto n : names) {
        if (!first) out += ", ";
        first = false;
        out += '`';
        out += n;
        out += '`';
    }
    return out;
}

Result<bool> Read<bool>::from(const Value& v) {
    if (v.kind != Value::Kind::Bool) return Err{invalid_type(v, "a boolean")};
    return v.boolean;
}

Result<std::uint8_t> Read<std::uint8_t>::from(const Value& v) { return read_unsigned<std::uint8_t>(v, "u8"); }
Result<std::uint16_t> Read<std::uint16_t>::from(const Value& v) { return read_unsigned<std::uint16_t>(v, "u16"); }
Result<std::uint32_t> Read<std::uint32_t>::from(const Value& v) { return read_unsigned<std::uint32_t>(v, "u32"); }
Result<std::uint64_t> Read<std::uint64_t>::from(const Value& v) { return read_unsigned<std::uint64_t>(v, "u64"); }

// Integers are accepted too, since a JSON writer may drop the fraction of a whole number. Above
// 2^53 the conversion can round: 9007199254740993 becomes 9007199254740992.
Result<double> Read<double>::from(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Uint: return static_cast<double>(v.uint_value);
        case Value::Kind::Int: return static_cast<double>(v.int_value);
        case Value::Kind::Float: return v.float_value;
        default: return Err{invalid_type(v, "f64")};
    }
}

Result<std::string> Read<std::string>::from(const Value& v) {
    if (!v.is_string()) return Err{invalid_type(v, "a string")};
    return v.string;
}

// Only null gives an empty optional; an empty string is a present value. A key absent from an
// object never gets here, as read_object calls readers only for members it finds.
Result<std::optional<std::string>> Read<std::optional<std::string>>::from(const Value& v) {
    if (v.is_null()) return std::optional<std::string>{};
    if (!v.is_string()) return Err{invalid_type(v, "a string")};
    return std::optional<std::string>{v.string};
}

}  // namespace qv::json
