// The parsed document must keep what the DOM parser would lose: repeated keys,
// member order, and whether a number was written as an integer.
#include <gtest/gtest.h>

#include <string>

#include "platform/json/value.hpp"

namespace {

using qv::json::Value;
using Kind = Value::Kind;

// The members sit in a plain sequence of key and value pairs, so index 0 is the first b and index
// 1 the a, just as in the text. A caller who must notice a repeated key asks count, since find
// hands back the first match and says nothing of the second.
TEST(JsonValue, DuplicateKeysStayVisibleInOrder) {
    auto v = qv::json::parse(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(v) << v.error();
    ASSERT_TRUE(v->is_object());
    ASSERT_EQ(v->object.size(), 3u);
    EXPECT_EQ(v->object[0].first, "b");
    EXPECT_EQ(v->object[1].first, "a");
    EXPECT_EQ(v->count("b"), 2u);
    EXPECT_EQ(v->count("z"), 0u);
    ASSERT_NE(v->find("b"), nullptr);
    EXPECT_EQ(v->find("b")->uint_value, 1u);  // the first one
    EXPECT_EQ(v->find("z"), nullptr);
}

TEST(JsonValue, NumberKinds) {
    struct Case {
        const char* text;
        Kind kind;
    };
    // The kind follows the value and the way it is written. "-0" is zero, so it counts as Uint
    // despite its sign; "1e2" equals 100 but stays Float because of its exponent. The two long
    // integers are the largest unsigned and the smallest signed 64-bit values.
    for (auto c : {Case{"0", Kind::Uint}, Case{"-0", Kind::Uint}, Case{"18446744073709551615", Kind::Uint},
                   Case{"-1", Kind::Int}, Case{"-9223372036854775808", Kind::Int}, Case{"1.0", Kind::Float},
                   Case{"1e2", Kind::Float}, Case{"-2.5E-3", Kind::Float},
                   // Beyond 64 bits nlohmann falls back to a double.
                   Case{"18446744073709551616", Kind::Float}}) {
        auto v = qv::json::parse(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error();
        EXPECT_EQ(v->kind, c.kind) << c.text;
    }
    // The kinds alone would not show rounding. A value that passed through a double would come
    // back as 2^64 instead of 2^64 - 1.
    EXPECT_EQ(qv::json::parse("18446744073709551615")->uint_value, 18446744073709551615ull);
    EXPECT_EQ(qv::json::parse("-9223372036854775808")->int_value, INT64_MIN);
    EXPECT_EQ(qv::json::parse("-2.5E-3")->float_value, -0.0025);
}

TEST(JsonValue, NestedContainersKeepTheirShape) {
    // Siblings after a nested container land in the right parent.
    auto v = qv::json::parse(R"([{"a":[1,{"b":null}],"c":"x"},[],{},true,"s"])");
    ASSERT_TRUE(v) << v.error();
    ASSERT_EQ(v->array.size(), 5u);
    const Value& first = v->array[0];
    ASSERT_EQ(first.object.size(), 2u);
    EXPECT_EQ(first.object[1].first, "c");
    EXPECT_EQ(first.object[1].second.string, "x");
    const Value* a = first.find("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->array.size(), 2u);
    EXPECT_TRUE(a->array[1].find("b")->is_null());
    EXPECT_TRUE(v->array[1].is_array());
    EXPECT_TRUE(v->array[2].is_object());
    EXPECT_EQ(v->array[3].kind, Kind::Bool);
    EXPECT_TRUE(v->array[3].boolean);
    EXPECT_EQ(v->array[4].string, "s");
}

TEST(JsonValue, MalformedTextIsAnErrorValue) {
    // The cases include text left over after a complete value ("1 2" and the extra brace), a byte
    // that is not valid UTF-8, a leading zero, and 1e999, which is too large for a double.
    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "nul", "1 2", "{\"a\":1}}", "\"\xff\"", "NaN",
                             "01", "[1e999]"}) {
        auto v = qv::json::parse(text);
        ASSERT_FALSE(v) << "accepted: " << text;
        EXPECT_FALSE(v.error().empty());
        // Searching backwards from position 0 can match only at the very start, so this is a
        // starts-with test: nlohmann's own message prefix must not reach the caller.
        EXPECT_NE(v.error().rfind("[json.exception", 0), 0u) << v.error();
    }
    auto v = qv::json::parse("{\"a\":");
    ASSERT_FALSE(v);
    EXPECT_NE(v.error().find("line 1"), std::string::npos) << v.error();
}

TEST(JsonValue, NestingIsBounded) {
    EXPECT_TRUE(qv::json::parse(std::string(128, '[') + std::string(128, ']')));
    // This text is also unfinished, so an error alone would prove little. The wording shows that
    // the depth limit stopped it, before the end of the input was reached.
    auto deep = qv::json::parse(std::string(100000, '['));
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().find("recursion limit"), std::string::npos) << deep.error();
}

TEST(JsonValue, ConvertsToAndFromTheWriterType) {
    auto v = qv::json::parse(R"({"k":[-1,2,0.5,"s",null,false],"k":{"z":1,"a":2}})");
    ASSERT_TRUE(v) << v.error();
    // The writer's object cannot hold a key twice: the last one wins, in the first one's place.
    EXPECT_EQ(qv::json::to_json(*v).dump(), R"({"k":{"z":1,"a":2}})");

    // Here z comes before a on purpose: a conversion that sorted the keys would put a at index 0.
    qv::Json j = qv::Json::parse(R"({"z":[-1,2,0.5,"s",null,true],"a":{}})");
    Value back = qv::json::from_json(j);
    EXPECT_EQ(back.object[0].first, "z");
    const auto& arr = back.object[0].second.array;
    EXPECT_EQ(arr[0].kind, Kind::Int);
    EXPECT_EQ(arr[1].kind, Kind::Uint);
    EXPECT_EQ(arr[2].kind, Kind::Float);
    EXPECT_EQ(arr[3].kind, Kind::String);
    EXPECT_EQ(arr[4].kind, Kind::Null);
    EXPECT_EQ(arr[5].kind, Kind::Bool);
    EXPECT_EQ(qv::json::to_json(back), j);
    // A writer-side integer stored as signed but not negative still counts as unsigned.
    EXPECT_EQ(qv::json::from_json(qv::Json(std::int64_t{5})).kind, Kind::Uint);
}

}  // namespace
