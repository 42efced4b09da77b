#include "in_process_calls.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/worker_pool.hpp"
#include "platform/json/value.hpp"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

struct QuietSink final : qv::EventSink {
    bool emit(std::string_view, const qv::Json&) override { return true; }
};

// One call: the line's command and arguments, dispatched; `done` gets the reply's text.
void call(qv::Dispatcher& dispatcher, std::string line, std::function<void(std::string)> done) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    auto parsed = qv::json::parse(line);
    if (!parsed) return done("unreadable request: " + parsed.error());
    qv::json::Value& request = *parsed;
    qv::json::Value args;
    args.kind = qv::json::Value::Kind::Object;
    if (qv::json::Value* a = request.find("args")) args = std::move(*a);
    dispatcher.dispatch(request.find("cmd")->string, std::move(args), [done = std::move(done)](qv::CommandResult r) {
        done(r ? "ok:" + r.value().dump(-1, ' ', false, qv::Json::error_handler_t::replace) : "err:" + r.error());
    });
}

// A run of calls, each started from the reply to the one before, on the reply's worker.
struct Chain {
    Chain(qv::Dispatcher& d, const std::function<std::string(int)>& lines) : dispatcher(d), line_of(lines) {}

    qv::Dispatcher& dispatcher;
    const std::function<std::string(int)>& line_of;
    int id = 1;
    int left = 0;
    bool timed = false;
    std::vector<double> latency;
    std::string reply;
    std::promise<void> ended;

    void next() {
        if (left-- == 0) return ended.set_value();
        const auto t0 = Clock::now();
        call(dispatcher, line_of(id++), [this, t0](std::string r) {
            if (timed) latency.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            reply = std::move(r);
            next();
        });
    }
};

// Runs one call from the worker and waits for its reply's text.
std::string call_from_worker(qv::Dispatcher& dispatcher, const asio::any_io_executor& worker, const std::string& line) {
    std::promise<std::string> replied;
    asio::post(worker, [&] { call(dispatcher, line, [&](std::string r) { replied.set_value(std::move(r)); }); });
    return replied.get_future().get();
}

}  // namespace

bool time_in_process(int port, int warmup, int calls, const std::function<std::string(int)>& line_of,
                     std::string* last_reply, Figures& out) {
    // The back end's pool; the session and every call are on one of its workers, as the
    // headless host's reader is (the traffic forwarder goes to the other).
    qv::WorkerPool pool;
    const asio::any_io_executor home = pool.executor();
    qv::AppState state;
    QuietSink sink;
    qv::Dispatcher dispatcher(pool, state, sink);
    const std::string connected = call_from_worker(
        dispatcher, home,
        R"({"id":0,"cmd":"connect","args":{"config":{"ip":"127.0.0.1","port":)" + std::to_string(port) + "}}}");
    if (connected != "ok:null") {
        std::fprintf(stderr, "connect in process failed: %s\n", connected.c_str());
        return false;
    }
    Chain chain(dispatcher, line_of);
    const auto run = [&](int n, bool timed) {
        chain.left = n;
        chain.timed = timed;
        chain.ended = {};
        auto done = chain.ended.get_future();
        asio::post(home, [&] { chain.next(); });
        done.wait();
    };
    run(warmup, false);
    if (last_reply) *last_reply = chain.reply;
    chain.latency.reserve(calls);
    const auto start = Clock::now();
    run(calls, true);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    (void)call_from_worker(dispatcher, home, R"({"id":-1,"cmd":"disconnect","args":{}})");
    pool.stop();
    if (static_cast<int>(chain.latency.size()) != calls) return false;
    std::nth_element(chain.latency.begin(), chain.latency.begin() + calls / 2, chain.latency.end());
    out = {calls / seconds, chain.latency[calls / 2]};
    return true;
}

}  // namespace bench
