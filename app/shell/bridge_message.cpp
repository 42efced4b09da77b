#include "app/shell/bridge_message.hpp"

namespace qv::shell {

namespace {

// Back-end texts may carry bytes that are not UTF-8 (a host name, a device's answer);
// they are replaced rather than allowed to fail the whole reply.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

Result<BridgeCall> parse_bridge_call(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return Err{"not JSON: " + parsed.error()};
    json::Value& message = *parsed;
    if (!message.is_object()) return Err{"not an object"};
    const json::Value* cmd = message.find("cmd");
    if (!cmd || !cmd->is_string() || message.count("cmd") != 1) return Err{"no single text member \"cmd\""};
    if (cmd->string.empty()) return Err{"empty command name"};

    BridgeCall call;
    call.cmd = cmd->string;
    call.args.kind = json::Value::Kind::Object;
    if (message.count("args") > 1) return Err{"more than one member \"args\""};
    for (auto& [key, value] : message.object) {
        if (key != "args") continue;
        if (!value.is_object()) return Err{"\"args\" is not an object"};
        call.args = std::move(value);
    }
    return call;
}

std::string encode_reply(const CommandResult& result) {
    // Written around the result rather than copying it into an envelope object.
    if (result.ok()) return "{\"ok\":" + dump(result.value()) + "}";
    return "{\"err\":" + dump(Json(result.error())) + "}";
}

std::string encode_event(std::string_view name, const Json& payload) {
    return "[" + dump(Json(std::string(name))) + "," + dump(payload) + "]";
}

std::string event_batch(std::string_view joined_events) {
    std::string batch;
    batch.reserve(joined_events.size() + 2);
    batch.push_back('[');
    batch.append(joined_events);
    batch.push_back(']');
    return batch;
}

}  // namespace qv::shell
