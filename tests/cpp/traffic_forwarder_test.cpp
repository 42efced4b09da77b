// The task that carries a session's traffic log to the page: queue order, draining
// after the session is gone, refused events, and no interleaving with the forwarder of
// the session before.
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/traffic_forwarder.hpp"
#include "app/worker_pool.hpp"
#include "platform/mpsc_queue.hpp"
#include "platform/running_task.hpp"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;

modbus::TrafficLogEntry entry(std::uint16_t address) {
    modbus::TrafficLogEntry e;
    e.timestamp = std::uint64_t{1000} + address;
    e.function_code = 3;
    e.address = address;
    e.data = "count=1";
    e.length = 1;
    return e;
}

// Accepts events while `accepting` is set, refuses them otherwise, and records all.
class GateSink final : public EventSink {
public:
    bool emit(std::string_view event, const Json& payload) override {
        std::lock_guard lk(m_);
        seen_.push_back(std::string(event) + " " + payload.dump());
        return accepting;
    }
    std::vector<std::string> seen() {
        std::lock_guard lk(m_);
        return seen_;
    }
    std::atomic<bool> accepting{true};

private:
    std::mutex m_;
    std::vector<std::string> seen_;
};

struct Forwarder {
    RunningTask task;
    std::future<void> done;  // ready once the forwarder has ended
};

Forwarder start(asio::any_io_executor ex, modbus::TrafficReceiver rx, RunningTask predecessor, EventSink& sink) {
    auto task = spawn_stoppable(ex, forward_traffic(std::move(rx), std::move(predecessor), sink,
                                                         TrafficOrigin{"meter", "127.0.0.1", 5020}));
    auto done = asio::co_spawn(ex, task.ended(), asio::use_future);
    return {std::move(task), std::move(done)};
}

std::string event_text(std::uint16_t address) {
    return R"(traffic-log {"timestamp":)" + std::to_string(1000 + address) +
           R"(,"direction":"TX","function_code":3,"address":)" + std::to_string(address) +
           R"(,"data":"count=1","length":1,"frame":"","unit_id":0,"transaction_id":0,"medium":"","outcome":"request",)"
           R"("text":"","response_us":0,"device":"meter","peer_address":"127.0.0.1","peer_port":5020})";
}

TEST(TrafficForwarder, EmitsInQueueOrderDrainsAfterTheSenderIsGoneAndEnds) {
    GateSink sink;
    sink.accepting = false;  // refused events change nothing
    WorkerPool pool{2};
    auto [tx, rx] = make_queue<modbus::TrafficLogEntry>();
    for (std::uint16_t a : {1, 2, 3}) tx.send(entry(a));
    auto f = start(pool.executor(), std::move(rx), {}, sink);
    { auto gone = std::move(tx); }
    ASSERT_EQ(f.done.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(sink.seen(), (std::vector<std::string>{event_text(1), event_text(2), event_text(3)}));
}

TEST(TrafficForwarder, StartsOnlyAfterThePreviousSessionsForwarderHasFinished) {
    GateSink sink;
    WorkerPool pool{2};
    auto [old_tx, old_rx] = make_queue<modbus::TrafficLogEntry>();
    auto [new_tx, new_rx] = make_queue<modbus::TrafficLogEntry>();
    old_tx.send(entry(1));
    auto old_forwarder = start(pool.executor(), std::move(old_rx), {}, sink);
    const auto ex = pool.executor();
    auto new_forwarder = start(ex, std::move(new_rx), std::move(old_forwarder.task), sink);
    new_tx.send(entry(10));

    // Once a handler posted after it has run on its loop, the new forwarder has had its
    // turn: had it not waited, entry 10 would be out now.
    asio::post(ex, asio::use_future).wait();
    const auto give_up = std::chrono::steady_clock::now() + 2s;
    while (sink.seen().empty() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    EXPECT_EQ(sink.seen(), std::vector<std::string>{event_text(1)}) << "the new session's entry waits";
    old_tx.send(entry(2));
    { auto gone = std::move(old_tx); }  // the old session is discarded
    ASSERT_EQ(old_forwarder.done.wait_for(2s), std::future_status::ready);
    { auto gone = std::move(new_tx); }
    ASSERT_EQ(new_forwarder.done.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(sink.seen(), (std::vector<std::string>{event_text(1), event_text(2), event_text(10)}));
}

// Records how the events came: one call of emit, or several in one emit_all. The first
// emit waits until the test lets it go, so the entries sent meanwhile are all queued.
class BatchSink final : public EventSink {
public:
    bool emit(std::string_view, const Json& payload) override {
        bool first = false;
        {
            std::lock_guard lk(m_);
            first = deliveries_.empty();
            deliveries_.push_back({payload.at("address").get<int>()});
        }
        if (first) first_seen_.set_value();
        release_.wait();
        return true;
    }
    void emit_all(std::string_view, std::span<const Json> payloads) override {
        std::vector<int> addresses;
        for (const auto& p : payloads) addresses.push_back(p.at("address").get<int>());
        std::lock_guard lk(m_);
        deliveries_.push_back(std::move(addresses));
    }
    std::vector<std::vector<int>> deliveries() {
        std::lock_guard lk(m_);
        return deliveries_;
    }
    std::promise<void> first_seen_;
    std::shared_future<void> release_;

private:
    std::mutex m_;
    std::vector<std::vector<int>> deliveries_;
};

TEST(TrafficForwarder, EntriesThatQueueWhileItEmitsGoOutTogetherInOrder) {
    BatchSink sink;
    std::promise<void> release;
    sink.release_ = release.get_future().share();
    auto first_seen = sink.first_seen_.get_future();
    WorkerPool pool{2};
    auto [tx, rx] = make_queue<modbus::TrafficLogEntry>();
    auto f = start(pool.executor(), std::move(rx), {}, sink);
    tx.send(entry(1));
    ASSERT_EQ(first_seen.wait_for(2s), std::future_status::ready);
    for (std::uint16_t a : {2, 3, 4}) tx.send(entry(a));
    release.set_value();
    { auto gone = std::move(tx); }
    ASSERT_EQ(f.done.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(sink.deliveries(), (std::vector<std::vector<int>>{{1}, {2, 3, 4}}));
}

}  // namespace
}  // namespace qv::commands
