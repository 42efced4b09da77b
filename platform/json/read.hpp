#pragma once
// Typed reading of JSON values with the messages the page shows:
//   missing field `{}`            duplicate field `{}`
//   invalid type: {}, expected {} invalid value: {}, expected {}
//   unknown variant `{}`, expected {}
//   invalid length {}, expected {}
// The unexpected value is described as: null, boolean `true`, integer `-1`,
// floating point `12.5`, string "abc", map, sequence.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.hpp"
#include "platform/result.hpp"

namespace qv::json {

// Reading of a T is provided by a specialization of Read<T> with
//   static Result<T> from(const Value&);
template <typename T>
struct Read;

template <typename T>
Result<T> read(const Value& v) {
    return Read<T>::from(v);
}

// Parses text and reads it as T in one step.
template <typename T>
Result<T> read_text(std::string_view text) {
    auto v = parse(text);
    if (!v) return std::move(v).take_error();
    return read<T>(*v);
}

// Message builders shared by every reader.
std::string describe_unexpected(const Value& v);
std::string invalid_type(const Value& v, std::string_view expected);
std::string invalid_value(const Value& v, std::string_view expected);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
std::string unknown_variant(std::string_view got, std::string_view expected);
std::string invalid_length(std::size_t len, std::string_view expected);
// The expectation of an enumeration: "one of `a`, `b`, `c`".
std::string one_of(std::initializer_list<std::string_view> names);

template <> struct Read<bool> { static Result<bool> from(const Value&); };
template <> struct Read<std::uint8_t> { static Result<std::uint8_t> from(const Value&); };
template <> struct Read<std::uint16_t> { static Result<std::uint16_t> from(const Value&); };
template <> struct Read<std::uint32_t> { static Result<std::uint32_t> from(const Value&); };
template <> struct Read<std::uint64_t> { static Result<std::uint64_t> from(const Value&); };
template <> struct Read<double> { static Result<double> from(const Value&); };
template <> struct Read<std::string> { static Result<std::string> from(const Value&); };
// null reads as absent.
template <> struct Read<std::optional<std::string>> { static Result<std::optional<std::string>> from(const Value&); };

template <typename T>
struct Read<std::vector<T>> {
    static Result<std::vector<T>> from(const Value& v) {
        if (!v.is_array()) return Err{invalid_type(v, "a sequence")};
        std::vector<T> out;
        out.reserve(v.array.size());
        for (const auto& item : v.array) {
            auto r = read<T>(item);
            if (!r) return std::move(r).take_error();
            out.push_back(std::move(r).value());
        }
        return out;
    }
};

}  // namespace qv::json
