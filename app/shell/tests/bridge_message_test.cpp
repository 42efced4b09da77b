/*
 * Pins down the JSON texts that pass between the page and the native side. Literal calls go
 * through parse_bridge_call, while replies and events are compared with exact strings or parsed
 * back, so a change in key order or spacing shows up here. The cases need no window and no web
 * engine.
 */
#include "app/shell/bridge_message.hpp"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

TEST(BridgeCall, ReadsNameAndArgumentsAndDefaultsArgumentsToAnEmptyObject) {
    auto call = parse_bridge_call(R"({"cmd":"slave_read_registers","args":{"start":0,"count":4}})");
    // An ASSERT stops the test here, because the lines below dereference the call, which holds a
    // value only after a successful parse.
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->cmd, "slave_read_registers");
    ASSERT_TRUE(call->args.is_object());
    EXPECT_EQ(call->args.object.size(), 2u);

    // A call without "args" reads the same as one with an empty object, so code that takes the
    // call has one shape to handle.
    auto bare = parse_bridge_call(R"({"cmd":"sim_stop"})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_TRUE(bare->args.is_object());
    EXPECT_TRUE(bare->args.object.empty());
}

TEST(BridgeCall, KeepsDuplicateArgumentKeysForTheCommandLayerToReport) {
    auto call = parse_bridge_call(R"({"cmd":"connect","args":{"config":{},"config":{}}})");
    ASSERT_TRUE(call) << call.error();
    // Both "config" pairs must survive parsing; a parser in which the last one wins would hide the
    // duplicate.
    EXPECT_EQ(call->args.count("config"), 2u);
}

TEST(BridgeCall, RefusesEverythingThatIsNotOneWellFormedCall) {
    const char* cases[] = {
        "",
        "not json",
        R"({"cmd":"x")",
        "[]",
        R"("read_tags")",
        "{}",
        R"({"cmd":5})",
        R"({"cmd":""})",
        R"({"cmd":"a","cmd":"b"})",
        R"({"cmd":"x","args":[]})",
        R"({"cmd":"x","args":null})",
        R"({"cmd":"x","args":{},"args":{}})",
    };
    for (const char* text : cases) {
        auto call = parse_bridge_call(text);
        EXPECT_FALSE(call) << "accepted: " << text;
        // A refusal has to carry some text, since an empty error would tell the caller nothing.
        if (!call) {
            EXPECT_FALSE(call.error().empty()) << text;
        }
    }
}

TEST(BridgeReply, WrapsResultsAndErrorTextsAsValidJson) {
    EXPECT_EQ(encode_reply(CommandResult(Json(nullptr))), R"({"ok":null})");
    EXPECT_EQ(encode_reply(CommandResult(Json::array({1, 2}))), R"({"ok":[1,2]})");
    EXPECT_EQ(encode_reply(CommandResult(Err{"Command list_serial_ports not found"})),
              R"({"err":"Command list_serial_ports not found"})");

    // Quotes, control characters and bytes that are not UTF-8 must not break the text.
    const std::string nasty = std::string("say \"hi\"\n\x01 host \xff\xfe");
    // With exceptions turned off by the last argument, broken text comes back as a discarded value
    // that the next line can test.
    auto parsed = Json::parse(encode_reply(CommandResult(Err{nasty})), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    // The ten bytes up to \x01 must come back unchanged; what replaces the invalid \xff\xfe is
    // left open.
    EXPECT_EQ(parsed["err"].get<std::string>().substr(0, 10), "say \"hi\"\n\x01");
    // \xc3 opens a two-byte UTF-8 sequence that "(" (\x28) can't continue, so a result value is
    // tried with bad bytes as well as an error text.
    auto result = Json::parse(encode_reply(CommandResult(Json{{"name", "\xc3\x28"}})), nullptr, false);
    EXPECT_FALSE(result.is_discarded());
}

TEST(BridgeEvent, EncodesNameAndPayloadKeepingKeyOrderAndJoinsThemIntoOneBatch) {
    Json payload = Json::object();
    payload["timestamp"] = 1;
    payload["direction"] = "tx";
    payload["bytes"] = "00 01";
    const std::string a = encode_event("traffic-log", payload);
    EXPECT_EQ(a, R"(["traffic-log",{"timestamp":1,"direction":"tx","bytes":"00 01"}])");

    // The caller puts the commas between encoded events and event_batch supplies the enclosing
    // brackets, which is why an empty text gives "[]".
    const std::string batch = event_batch(a + "," + encode_event("slave-log", Json::object()));
    auto parsed = Json::parse(batch, nullptr, false);
    ASSERT_TRUE(parsed.is_array()) << batch;
    EXPECT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1], Json::parse(R"(["slave-log",{}])"));
    EXPECT_EQ(event_batch(""), "[]");
}

}  // namespace
}  // namespace qv::shell
