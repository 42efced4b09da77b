#pragma once
// A parsed JSON document that keeps every member as written: duplicate keys stay
// visible (the record readers must report them), numbers keep their integer or
// floating nature, and object members keep their order.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace qv {
// Everything the back end writes goes out through ordered objects: key order matters
// for the records the page and scripts read.
using Json = nlohmann::ordered_json;
}  // namespace qv

namespace qv::json {

struct Value;
using Member = std::pair<std::string, Value>;

struct Value {
    enum class Kind { Null, Bool, Int, Uint, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t int_value = 0;    // Kind::Int: negative integers only
    std::uint64_t uint_value = 0;  // Kind::Uint: integers >= 0
    double float_value = 0;        // Kind::Float: numbers written with a fraction or exponent
    std::string string;
    std::vector<Value> array;
    std::vector<Member> object;

    // User-provided rather than implicit: clang with libstdc++ otherwise checks that Value
    // is default-constructible while Member (pair<string, Value>) is still incomplete, and
    // rejects the type.
    Value() noexcept {}

    bool is_null() const { return kind == Kind::Null; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_string() const { return kind == Kind::String; }
    bool is_number() const { return kind == Kind::Int || kind == Kind::Uint || kind == Kind::Float; }

    // First member under key, or nullptr (objects only).
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // How many members carry key (objects only).
    std::size_t count(std::string_view key) const;
};

// Parses one JSON text; the error text says what is wrong and where.
Result<Value> parse(std::string_view text);
// The general parser alone, which parse() uses for what the plain parser leaves to it
// (plain_parse.hpp); tests compare the two.
Result<Value> parse_full(std::string_view text);

// Converts to the writer's type (duplicate keys collapse, last wins); for echoing values.
Json to_json(const Value& v);
// Builds a Value from a writer value (used where a caller holds nlohmann JSON already).
Value from_json(const Json& j);

}  // namespace qv::json
