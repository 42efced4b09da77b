#include "app/commands/traffic_forwarder.hpp"

#include "modbus/types/json_forms.hpp"

namespace qv::commands {

namespace {
// While the log keeps coming, it is picked up this often instead of the session waking
// the forwarder for every entry (a wake-up costs the session's thread on the way of
// its request); an idle log still wakes it at once.
constexpr auto kGather = std::chrono::milliseconds(1);

Json stamped(const modbus::TrafficLogEntry& entry, const TrafficOrigin& origin) {
    Json payload = modbus::to_json(entry);
    payload["device"] = origin.device;
    payload["peer_address"] = origin.peer_address;
    if (origin.peer_port != 0) payload["peer_port"] = origin.peer_port;
    return payload;
}
}  // namespace

Task<void> forward_traffic(modbus::TrafficReceiver entries, RunningTask predecessor, EventSink& events,
                           TrafficOrigin origin) {
    auto predecessor_ended = predecessor.ended();
    co_await std::move(predecessor_ended);
    asio::steady_timer gather(co_await asio::this_coro::executor);
    for (;;) {
        // Awaited into a named value, not in the loop's head: README "g++ 12 and coroutines".
        auto entry = co_await entries.recv();
        if (!entry) break;
        events.emit(kTrafficLogEvent, stamped(*entry, origin));
        for (;;) {
            gather.expires_after(kGather);
            co_await gather.async_wait(use_tuple);
            auto batch = entries.take_all();
            if (batch.empty()) break;
            // One delivery for the batch: the host writes it in one go, not a write (and a
            // wake-up of its reader) per entry while the session's requests go on.
            std::vector<Json> payloads;
            payloads.reserve(batch.size());
            for (const auto& e : batch) payloads.push_back(stamped(e, origin));
            events.emit_all(kTrafficLogEvent, payloads);
        }
    }
}

}  // namespace qv::commands
