#pragma once
// Calling commands from tests the way the page does, with bounded waits.
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/event_sink.hpp"

namespace qv::test {

class RecordingSink final : public EventSink {
public:
    bool emit(std::string_view event, const Json& payload) override {
        std::lock_guard lk(m_);
        events_.emplace_back(std::string(event), payload);
        return true;
    }
    std::vector<std::pair<std::string, Json>> events() {
        std::lock_guard lk(m_);
        return events_;
    }

private:
    std::mutex m_;
    std::vector<std::pair<std::string, Json>> events_;
};

// The payloads of the events called `name` that `keep` accepts, once at least n have come
// (or after the limit).
inline std::vector<Json> wait_for_events(
    RecordingSink& sink, std::string_view name, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5),
    const std::function<bool(const Json&)>& keep = [](const Json&) { return true; }) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<Json> out;
        for (auto& [event, payload] : sink.events())
            if (event == name && keep(payload)) out.push_back(std::move(payload));
        if (out.size() >= n || std::chrono::steady_clock::now() > deadline) return out;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A traffic entry with only its classic keys: the wire's own (frame, outcome, ...) and the
// time are left out, for tests that compare the rest.
inline Json without_wire_keys(Json payload) {
    for (const char* key : {"timestamp", "frame", "unit_id", "transaction_id", "medium", "outcome", "text", "response_us",
                            "device", "peer_address", "peer_port"})
        payload.erase(key);
    return payload;
}

// Starts a call; the future holds the reply.
inline std::future<CommandResult> start_call(Dispatcher& d, std::string_view name, std::string_view args_json) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    auto args = json::parse(args_json);
    if (!args) {
        ADD_FAILURE() << "bad args in test: " << args.error();
        promise->set_value(Err{"bad test args"});
        return future;
    }
    d.dispatch(name, std::move(args).value(), [promise](CommandResult r) { promise->set_value(std::move(r)); });
    return future;
}

inline CommandResult call(Dispatcher& d, std::string_view name, std::string_view args_json,
                          std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto f = start_call(d, name, args_json);
    if (f.wait_for(timeout) != std::future_status::ready) return Err{"test: no reply in time"};
    return f.get();
}

}  // namespace qv::test
