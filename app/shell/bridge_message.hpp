#pragma once
// The wire format between the page's bridge module (ui/src/bridge.ts) and the window:
// a call is the text {"cmd": name, "args": {...}}, a reply is {"ok": result} or
// {"err": "text"}, and an event travels as ["name", payload]. Pure functions, so the
// format is tested without a window.
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "platform/json/value.hpp"
#include "platform/result.hpp"

namespace qv::shell {

struct BridgeCall {
    std::string cmd;
    json::Value args;  // always an object; {} when the page sent none
};

// Err when the text is not a well-formed call; the text says why.
Result<BridgeCall> parse_bridge_call(std::string_view text);

std::string encode_reply(const CommandResult& result);

// One element of an event batch.
std::string encode_event(std::string_view name, const Json& payload);

// A batch: the JSON array text of events joined by commas.
std::string event_batch(std::string_view joined_events);

// The body of the function that hands a batch to the page; the batch travels as its
// argument "batch", a JSON text, because JSON.parse reads a large batch several times
// faster than the script parser reads the same data as a literal. The guard covers
// events that arrive before the page's module has run.
inline constexpr const char* kDeliveryFunctionBody =
    "window.__quorvikDeliver && window.__quorvikDeliver(JSON.parse(batch));";

}  // namespace qv::shell
