#pragma once
// A scenario: a timeline of steps played against a simulated slave, in simulated seconds
// from its start. This part is the pure timeline: the file's form read and checked, and
// which steps fall due as the simulated time goes on. Playing the steps (holding a point,
// taking a unit offline, a fault) is the caller's.
//
// Form: {"loop": false, "period_s"?: 10, "steps": [{"at_s": 2, "unit_id"?: 3, <one action>}]}
// with one action per step:
//   "set": {"point", "value"}            the point holds the value until changed
//   "ramp": {"point", "to", "over_s"}    from its value then to `to`, linearly
//   "fault": {"kind", ...}               the arguments of the sim_fault command
//   "clear_faults": true                 every fault of the unit ends
//   "offline": true | false              the unit stops answering / answers again
//   "restart": true                      the slave's connections close; serving goes on
// A looping scenario starts again every period_s (by default when its last step, ramps
// included, has ended).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/read.hpp"
#include "platform/json/value.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

inline constexpr std::size_t kMaxScenarioFileBytes = 1024 * 1024;
inline constexpr std::size_t kMaxScenarioSteps = 10000;
// A simulated week: a step later than that is a typing mistake.
inline constexpr double kMaxScenarioTimeS = 7.0 * 86400.0;

enum class ScenarioAction { Set, Ramp, Fault, ClearFaults, Offline, Restart };

struct ScenarioStep {
    double at_s = 0;
    std::size_t number = 0;  // its place in the file, from 1: the log and errors name it so
    std::optional<std::uint8_t> unit_id;  // none: the unit the scenario was started for
    ScenarioAction action = ScenarioAction::Set;
    std::string point;     // set, ramp
    double value = 0;      // set: the value; ramp: where it goes
    double over_s = 0;     // ramp
    bool offline = false;  // offline
    json::Value fault;     // fault: the sim_fault arguments as written (unit_id added when played)
};

struct Scenario {
    bool loop = false;
    double period_s = 0;  // loop only: set from the steps when the file leaves it out
    std::vector<ScenarioStep> steps;  // in the order of their times (the file's order among equals)
};

// Errors name the step (counted from 1) and the field: "step 2: `ramp.over_s` must be a
// number of seconds from 0 to 604800".
Result<Scenario> read_scenario(const json::Value& v);
Result<Scenario> read_scenario_text(std::string_view text);

// The log's words for a step: "set Voltage_L1N to 100", "drop 100 %", "unit offline".
std::string describe_step(const ScenarioStep& step);

// One thing due at a time: a step beginning, or a ramp's point at its value now.
struct ScenarioDue {
    std::size_t step = 0;      // index into Scenario::steps
    double at_s = 0;           // when it falls, counted from the scenario's start (loops included)
    bool begins = true;        // false: a ramp going on
    std::optional<double> value;  // set and ramp: the value the point holds from now
};

// Feeds simulated time in, hands due things out; no clock of its own.
class ScenarioTimeline {
public:
    explicit ScenarioTimeline(Scenario scenario);

    // Everything that falls due after the last call up to time t (seconds from the start),
    // in time order; then each ramp still running gives its point's value at t. A ramp
    // starts from the value `current` gives for its step's point (nothing: from its end
    // value at once). Time going backwards yields nothing.
    std::vector<ScenarioDue> advance(double t, const std::function<std::optional<double>(const ScenarioStep&)>& current);

    // Not looping, every step begun and every ramp ended.
    bool finished() const;
    const Scenario& scenario() const { return scenario_; }

private:
    struct Ramp {
        std::size_t step;
        double start_s;
        double from;
    };
    Scenario scenario_;
    std::size_t next_ = 0;     // the next step of the current cycle
    std::uint64_t cycle_ = 0;  // loops done
    double last_t_ = -1;
    std::vector<Ramp> ramps_;
};

}  // namespace qv::modbus

namespace qv::json {
template <>
struct Read<modbus::Scenario> {
    static Result<modbus::Scenario> from(const Value& v);
};
}  // namespace qv::json
