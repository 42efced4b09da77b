/*
 * Gathers what happens while the simulator serves and turns it into a summary line on request.
 * Served requests arrive through emit and logged problems through ActivitySink and note_problem,
 * while take_line reports both and starts the next period. The counters are shared between threads
 * under one mutex.
 */
#include "app/sim/sim_activity.hpp"

#include <cstdio>
#include <memory>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace qv::sim {

bool SimActivity::emit(std::string_view event, const Json& payload) {
    if (event != kSlaveLogEvent) return true;
    // Function code 0 marks the server's own "Server stopped" record, not a request.
    if (payload.value("function_code", 0) == 0) {
        // Printed at once and without the lock, as it touches no counter.
        const auto message = payload.value("message", std::string());
        if (print_scenario_steps && message.starts_with("Scenario step")) {
            std::fprintf(stderr, "quorvik-sim: %s\n", message.c_str());
            std::fflush(stderr);
        }
        return true;
    }
    std::lock_guard lk(mutex_);
    ++requests_;
    ++total_;
    return true;
}

void SimActivity::note_problem(std::string text) {
    std::lock_guard lk(mutex_);
    ++problems_;
    last_problem_ = std::move(text);
}

std::uint64_t SimActivity::total_requests() const {
    std::lock_guard lk(mutex_);
    return total_;
}

namespace {
std::string counted(std::uint64_t n, std::string_view noun) {
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}
}  // namespace

std::optional<std::string> SimActivity::take_line(std::optional<std::size_t> connections) {
    std::lock_guard lk(mutex_);
    // Unknown counts as none, so a quiet start prints nothing.
    const bool connections_changed = connections && *connections != connections_.value_or(0);
    if (requests_ == 0 && problems_ == 0 && !connections_changed) return std::nullopt;
    // An unknown count leaves the last known one standing, and that one is still printed.
    if (connections) connections_ = connections;

    std::string line = "quorvik-sim: " + counted(requests_, "request") + " served (" + std::to_string(total_) + " in all)";
    if (connections_) line += ", " + counted(*connections_, "connection");
    if (problems_ > 0) {
        line += "; " + std::to_string(problems_) + (problems_ == 1 ? " error: " : " errors, the last: ") + last_problem_;
    }
    // Only the period's counters restart; total_ runs on for the closing message.
    requests_ = 0;
    problems_ = 0;
    return line;
}

namespace {

// Holds a plain reference, so the SimActivity must outlive the logger. Code that holds the
// activity's mutex must not log a warning, because this sink would lock the same mutex again.
class ActivitySink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit ActivitySink(SimActivity& activity) : activity_(activity) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The payload is a view into the log message, so its text is copied before the call
        // returns.
        activity_.note_problem(std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

private:
    SimActivity& activity_;
};

}  // namespace

// Replaces the process-wide default logger, so call it before the work whose warnings should be
// counted.
void install_activity_logger(SimActivity& activity, bool quiet) {
    auto logger = std::make_shared<spdlog::logger>("quorvik-sim", std::make_shared<ActivitySink>(activity));
    logger->set_level(quiet ? spdlog::level::off : spdlog::level::warn);
    spdlog::set_default_logger(std::move(logger));
}

}  // namespace qv::sim
