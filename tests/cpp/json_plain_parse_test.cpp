// The plain parser is a shortcut: wherever it gives a document, the general parser must
// give the same one, bit for bit; wherever the general parser refuses a text, the plain
// one must give nothing (so that the general parser's error text is the one shown).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/json/plain_parse.hpp"
#include "platform/json/value.hpp"

namespace {

using qv::json::Value;
using Kind = Value::Kind;

// Why a and b differ, or "" when they are the same document.
std::string difference(const Value& a, const Value& b, const std::string& at = "$") {
    if (a.kind != b.kind) return at + ": kinds differ";
    switch (a.kind) {
        case Kind::Null: return "";
        case Kind::Bool: return a.boolean == b.boolean ? "" : at + ": booleans differ";
        case Kind::Int: return a.int_value == b.int_value ? "" : at + ": integers differ";
        case Kind::Uint: return a.uint_value == b.uint_value ? "" : at + ": integers differ";
        case Kind::Float:
            return std::memcmp(&a.float_value, &b.float_value, sizeof(double)) == 0 ? "" : at + ": doubles differ";
        case Kind::String: return a.string == b.string ? "" : at + ": strings differ";
        case Kind::Array:
            if (a.array.size() != b.array.size()) return at + ": lengths differ";
            for (std::size_t i = 0; i < a.array.size(); ++i)
                if (auto d = difference(a.array[i], b.array[i], at + "[" + std::to_string(i) + "]"); !d.empty()) return d;
            return "";
        case Kind::Object:
            if (a.object.size() != b.object.size()) return at + ": member counts differ";
            for (std::size_t i = 0; i < a.object.size(); ++i) {
                if (a.object[i].first != b.object[i].first) return at + ": keys differ at member " + std::to_string(i);
                if (auto d = difference(a.object[i].second, b.object[i].second, at + "." + a.object[i].first);
                    !d.empty())
                    return d;
            }
            return "";
    }
    return at + ": unknown kind";
}

// What the two parsers made of one text, as a failure text, or "" when they agree.
std::string disagreement(const std::string& text) {
    auto plain = qv::json::parse_plain(text);
    auto full = qv::json::parse_full(text);
    if (!plain) return "";  // left to the general parser, whatever it says
    if (!full) return "plain parser accepted what the general one refuses: " + full.error();
    return difference(*plain, *full);
}

TEST(JsonPlainParse, TakesTheUsualRequestsAndBuildsWhatTheGeneralParserBuilds) {
    const std::string texts[] = {
        R"({"id":12,"cmd":"read_tags","args":{"tags":[{"name":"B1.T1","address":2999,"type":"float32"},)"
        R"({"name":"B1.T2","address":40001,"type":"int16","scale":0.1}]}})",
        R"( { "a" : [ 1 , -2 , 3.5 , true , false , null , "x" , { } , [ ] ] } )",
        "\t\r\n[1]\n",
        R"({"b":1,"a":2,"b":3})",
        R"("quote \" backslash \\ slash \/ \b\f\n\r\t end")",
        "\"\x7F\"",
        R"([0, -0, 7, 123456789012345678, -123456789012345678])",
        R"([1.0, -0.0, 0.1, 1e3, 1E-3, 2.5e+10, -2.5E-3, 1.7976931348623157e308, 230.50000000000003])",
        std::string(100, '[') + std::string(100, ']'),
        R"({})",
        R"("")",
        "0",
    };
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(qv::json::parse_plain(t).has_value());
        EXPECT_EQ(disagreement(t), "");
    }
}

TEST(JsonPlainParse, LeavesEverythingElseToTheGeneralParser) {
    struct Case {
        std::string text;
        bool valid;  // as the general parser reads it
    };
    const Case cases[] = {
        // Well-formed, but outside the plain form.
        {R"("caf\u00e9")", true},
        {"\"caf\xC3\xA9\"", true},
        {"1234567890123456789", true},
        {"18446744073709551616", true},
        {"-9223372036854775808", true},
        {"\xEF\xBB\xBF{}", true},
        {std::string(101, '[') + std::string(101, ']'), true},
        // Malformed: the general parser's error must be the one reported.
        {"", false},
        {"01", false},
        {"1.", false},
        {".5", false},
        {"-", false},
        {"+1", false},
        {"1e", false},
        {"1e400", false},
        {"[1,]", false},
        {R"({"a"})", false},
        {R"({"a":1,})", false},
        {R"({a:1})", false},
        {"tru", false},
        {"nul", false},
        {"{} x", false},
        {"\"tab\there\"", false},
        {R"("\x")", false},
        {R"("open)", false},
        {"\"caf\xC3\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(qv::json::parse_plain(c.text).has_value());
        auto v = qv::json::parse(c.text);
        EXPECT_EQ(static_cast<bool>(v), c.valid) << (v ? std::string() : v.error());
        if (!c.valid) {
            EXPECT_EQ(v.error(), qv::json::parse_full(c.text).error());
        }
    }
}

// Random texts over the characters that matter to the grammar: any text the plain
// parser accepts, the general one accepts and reads the same.
TEST(JsonPlainParse, AgreesWithTheGeneralParserOnRandomTexts) {
    const std::string pieces[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", " ", "\n", "0", "1", "9", "-", "+", ".",
                                  "e", "E", "true", "false", "null", "\"k\"", "\"v\"", "\\n", "\\u0041", "\x01",
                                  "\xC3\xA9", "12345678901234567890", "1e308", "1e309", "5e-324"};
    std::mt19937 rng(20261221);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), length(1, 24);
    int accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        for (std::size_t n = length(rng); n > 0; --n) text += pieces[piece(rng)];
        auto d = disagreement(text);
        if (!d.empty()) FAIL() << text << ": " << d;
        accepted += qv::json::parse_plain(text).has_value();
    }
    // The texts must reach the interesting part: some are documents.
    EXPECT_GT(accepted, 1000);
}

}  // namespace
