#pragma once
// What quorvik-sim reports on stderr: requests served and connections open, at most one
// line a second, and only for a second in which something happened. The back end's own
// warnings and errors (a connection that failed, a line error) are folded into that line
// rather than printed as they come, so a misbehaving master cannot flood the log.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/event_sink.hpp"

namespace qv::sim {

class SimActivity : public EventSink {
public:
    // Counts each "slave-log" record of a served request.
    bool emit(std::string_view event, const Json& payload) override;
    // A warning or error of the back end (through spdlog, see install_activity_logger).
    void note_problem(std::string text);

    // The line for the time since the last call, or nothing when no request was served,
    // no problem was noted and the number of connections (when known) did not change.
    std::optional<std::string> take_line(std::optional<std::size_t> connections);

    std::uint64_t total_requests() const;

    // A scenario's steps are printed as they run ("quorvik-sim: Scenario step 2 at 4 s:
    // drop 100 %"): they are few, and a tester reads them against the client's log.
    bool print_scenario_steps = true;

private:
    mutable std::mutex mutex_;
    std::uint64_t requests_ = 0;  // since the last line
    std::uint64_t total_ = 0;
    std::uint64_t problems_ = 0;  // since the last line
    std::string last_problem_;
    std::optional<std::size_t> connections_;
};

// Routes the default spdlog logger's warnings and errors to the activity; info lines
// (listening, stopped) are dropped, quorvik-sim says those itself. With `quiet`, nothing.
void install_activity_logger(SimActivity& activity, bool quiet);

}  // namespace qv::sim
