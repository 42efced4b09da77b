/*
 * Reads a scenario from JSON into a checked, time-ordered list of steps, then plays that list
 * against a clock. Reading stops at the first mistake and returns a message naming the step and
 * field, so the timeline can rely on what the checks established: at least one step, and a loop
 * that has a length. The timeline keeps its place between calls (next step, cycle, running ramps),
 * and each advance() returns what fell due since the last one. It applies nothing itself; the
 * caller carries out the returned entries.
 */
#include "modbus/simulator/scenario.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace qv::modbus {

namespace {

// Gives nothing for other kinds and for infinities or NaN, so the range checks of the callers see
// only finite numbers.
std::optional<double> number_of(const json::Value& v) {
    switch (v.kind) {
        case json::Value::Kind::Int: return static_cast<double>(v.int_value);
        case json::Value::Kind::Uint: return static_cast<double>(v.uint_value);
        case json::Value::Kind::Float: return std::isfinite(v.float_value) ? std::optional(v.float_value) : std::nullopt;
        default: return std::nullopt;
    }
}

// Reads the members of one object, each key once and only the keys it knows.
class Fields {
public:
    // Keeps a reference to the object, which must outlive this reader.
    Fields(const json::Value& obj, std::string where) : obj_(obj), where_(std::move(where)) {}

    // Meant to run before the fields are read: find() returns a single member, so a repeated key
    // would otherwise pass unnoticed.
    Result<void> only(std::initializer_list<std::string_view> known) const {
        for (const auto& [key, value] : obj_.object) {
            if (std::find(known.begin(), known.end(), key) == known.end())
                return Err{where_ + "unknown field `" + key + "`"};
            if (obj_.count(key) > 1) return Err{where_ + "`" + key + "` is given twice"};
        }
        return {};
    }
    const json::Value* find(std::string_view key) const { return obj_.find(key); }

    Result<double> seconds(std::string_view key) const {
        const auto* v = obj_.find(key);
        const auto n = v ? number_of(*v) : std::nullopt;
        // A missing key fails here as well, so callers test optional fields with find() first.
        if (!n || *n < 0 || *n > kMaxScenarioTimeS)
            return Err{fmt::format("{}`{}` must be a number of seconds from 0 to {}", where_, key, kMaxScenarioTimeS)};
        return *n;
    }
    Result<double> number(std::string_view key) const {
        const auto* v = obj_.find(key);
        const auto n = v ? number_of(*v) : std::nullopt;
        if (!n) return Err{where_ + "`" + std::string(key) + "` must be a number"};
        return *n;
    }
    Result<std::string> name(std::string_view key) const {
        const auto* v = obj_.find(key);
        if (!v || !v->is_string() || v->string.empty())
            return Err{where_ + "`" + std::string(key) + "` must be a point's name from the template"};
        return v->string;
    }
    Result<bool> flag(std::string_view key) const {
        const auto* v = obj_.find(key);
        if (!v || v->kind != json::Value::Kind::Bool) return Err{where_ + "`" + std::string(key) + "` must be true or false"};
        return v->boolean;
    }

private:
    const json::Value& obj_;
    std::string where_;
};

// "set" and "ramp": the point and its value, errors naming the field as "`ramp.to`".
Result<void> read_point_value(const json::Value& v, std::string_view action, ScenarioStep& step, const std::string& where) {
    const std::string prefix = where + std::string(action) + ": ";
    const std::string field = "`" + std::string(action) + ".";
    if (!v.is_object()) return Err{where + "`" + std::string(action) + "` must be an object"};
    const bool ramp = action == "ramp";
    Fields f(v, where);
    auto known = ramp ? f.only({"point", "to", "over_s"}) : f.only({"point", "value"});
    // The error already starts with the step's prefix, which is cut off and put back with the
    // action added: "step 2: unknown field" becomes "step 2: ramp: unknown field".
    if (!known) return Err{prefix + known.error().substr(where.size())};
    // The reader's own message would name just `point`; this one says which object it belongs to.
    if (!f.name("point")) return Err{where + field + "point` must be a point's name from the template"};
    step.point = *f.name("point");
    auto value = f.number(ramp ? "to" : "value");
    if (!value) return Err{where + field + (ramp ? "to" : "value") + "` must be a number"};
    step.value = *value;
    if (ramp) {
        auto over = f.seconds("over_s");
        if (!over) return Err{fmt::format("{}{}over_s` must be a number of seconds from 0 to {}", where, field, kMaxScenarioTimeS)};
        step.over_s = *over;
    }
    return {};
}

// The number is the step's place in the list as written, counted from 1. It stays with the step,
// so it still points to the right entry after the sort by time.
Result<ScenarioStep> read_step(const json::Value& v, std::size_t number) {
    const std::string where = "step " + std::to_string(number) + ": ";
    if (!v.is_object()) return Err{where + "must be an object like {\"at_s\": 2, \"set\": {...}}"};
    Fields f(v, where);
    if (auto ok = f.only({"at_s", "unit_id", "set", "ramp", "fault", "clear_faults", "offline", "restart"}); !ok)
        return std::move(ok).take_error();
    ScenarioStep step;
    step.number = number;
    auto at = f.seconds("at_s");
    if (!at) return std::move(at).take_error();
    step.at_s = *at;
    if (const auto* u = f.find("unit_id")) {
        if (u->kind != json::Value::Kind::Uint || u->uint_value < 1 || u->uint_value > 247)
            return Err{where + "`unit_id` must be a unit id from 1 to 247"};
        step.unit_id = static_cast<std::uint8_t>(u->uint_value);
    }
    // Counts the keys present, whatever their values. With exactly one guaranteed, the chain below
    // can take its last branch to be `restart` without testing for it.
    int actions = 0;
    for (std::string_view a : {"set", "ramp", "fault", "clear_faults", "offline", "restart"}) actions += f.find(a) != nullptr;
    if (actions != 1)
        return Err{where + "needs exactly one of `set`, `ramp`, `fault`, `clear_faults`, `offline`, `restart`"};
    if (const auto* s = f.find("set")) {
        step.action = ScenarioAction::Set;
        if (auto ok = read_point_value(*s, "set", step, where); !ok) return std::move(ok).take_error();
    } else if (const auto* r = f.find("ramp")) {
        step.action = ScenarioAction::Ramp;
        if (auto ok = read_point_value(*r, "ramp", step, where); !ok) return std::move(ok).take_error();
    } else if (const auto* fault = f.find("fault")) {
        step.action = ScenarioAction::Fault;
        const auto* kind = fault->is_object() ? fault->find("kind") : nullptr;
        // describe_step() reads the kind without a check of its own and depends on this one.
        if (!kind || !kind->is_string() || kind->string.empty())
            return Err{where + "`fault` must be an object with a `kind` (\"delay\", \"drop\", ...)"};
        if (fault->find("unit_id")) return Err{where + "`fault.unit_id`: give the step's `unit_id` instead"};
        // The whole object is kept; apart from `kind` and `unit_id`, its members are not examined
        // here.
        step.fault = *fault;
    } else if (f.find("clear_faults")) {
        step.action = ScenarioAction::ClearFaults;
        auto on = f.flag("clear_faults");
        // False would be a step that does nothing, so it is refused rather than ignored.
        if (!on || !*on) return Err{where + "`clear_faults` must be true"};
    } else if (f.find("offline")) {
        step.action = ScenarioAction::Offline;
        auto off = f.flag("offline");
        if (!off) return std::move(off).take_error();
        step.offline = *off;
    } else {
        step.action = ScenarioAction::Restart;
        auto on = f.flag("restart");
        if (!on || !*on) return Err{where + "`restart` must be true"};
    }
    return step;
}

std::string number_text(double v) {
    // Whole numbers print without a fraction or exponent, and the bound keeps the cast within
    // range: 1000000 stays as it is, where the format below would give 1e+06.
    if (v == std::floor(v) && std::abs(v) < 1e15) return fmt::format("{}", static_cast<long long>(v));
    return fmt::format("{:g}", v);
}

}  // namespace

// Checks the steps before the period, because the period is measured against the end of the
// longest-running step.
Result<Scenario> read_scenario(const json::Value& v) {
    if (!v.is_object()) return Err{"a scenario must be an object like {\"loop\": false, \"steps\": [...]}"};
    Fields f(v, "");
    if (auto ok = f.only({"loop", "period_s", "steps"}); !ok) return std::move(ok).take_error();
    Scenario s;
    if (f.find("loop")) {
        auto loop = f.flag("loop");
        if (!loop) return std::move(loop).take_error();
        s.loop = *loop;
    }
    const auto* steps = f.find("steps");
    if (!steps || !steps->is_array() || steps->array.empty()) return Err{"`steps` must be a list of at least one step"};
    if (steps->array.size() > kMaxScenarioSteps)
        return Err{fmt::format("`steps` has {} steps, more than {}", steps->array.size(), kMaxScenarioSteps)};
    double end_s = 0;
    for (std::size_t i = 0; i < steps->array.size(); ++i) {
        auto step = read_step(steps->array[i], i + 1);
        if (!step) return std::move(step).take_error();
        // A ramp lasts beyond its start: one at 5 s over 10 s ends at 15, even if the last step
        // starts at 8.
        end_s = std::max(end_s, step->at_s + step->over_s);
        s.steps.push_back(std::move(step).value());
    }
    if (f.find("period_s")) {
        if (!s.loop) return Err{"`period_s` is for a looping scenario: add \"loop\": true"};
        auto period = f.seconds("period_s");
        if (!period) return std::move(period).take_error();
        // A shorter period would start the next cycle while steps of this one were still to come
        // or a ramp was still running.
        if (*period < end_s)
            return Err{fmt::format("`period_s` ({} s) must not be shorter than the steps ({} s)", number_text(*period),
                                   number_text(end_s))};
        s.period_s = *period;
    } else if (s.loop) {
        // With steps at 0 and 5 s the period is 5, so the last step of one cycle and the first of
        // the next fall at the same instant and play in that order.
        s.period_s = end_s;
    }
    // A loop of no length would play its steps without end at one instant.
    if (s.loop && s.period_s < 0.001) return Err{"a looping scenario needs `period_s` or a step after 0 s"};
    // The timeline stops at the first step that is not yet due, so it needs them in order of time.
    // Steps with equal times keep the order in which they were written.
    std::stable_sort(s.steps.begin(), s.steps.end(), [](const auto& a, const auto& b) { return a.at_s < b.at_s; });
    return s;
}

Result<Scenario> read_scenario_text(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return Err{"not JSON: " + v.error()};
    return read_scenario(*v);
}

std::string describe_step(const ScenarioStep& step) {
    switch (step.action) {
        case ScenarioAction::Set: return "set " + step.point + " to " + number_text(step.value);
        case ScenarioAction::Ramp:
            return "ramp " + step.point + " to " + number_text(step.value) + " over " + number_text(step.over_s) + " s";
        case ScenarioAction::Fault: {
            std::string text = step.fault.find("kind")->string;
            const auto* fraction = step.fault.find("fraction");
            // A fraction is shown alone as a percentage, 0.25 as "25 %". Without one, every
            // numeric member is listed after the kind with its name, and other members are left
            // out.
            if (const auto n = fraction ? number_of(*fraction) : std::nullopt) return text + " " + number_text(*n * 100) + " %";
            for (const auto& [key, value] : step.fault.object) {
                if (key == "kind") continue;
                if (const auto n = number_of(value)) text += " " + key + " " + number_text(*n);
            }
            return text;
        }
        case ScenarioAction::ClearFaults: return "faults cleared";
        case ScenarioAction::Offline: return step.offline ? "unit offline" : "unit online";
        case ScenarioAction::Restart: return "slave restarts";
    }
    return {};
}

ScenarioTimeline::ScenarioTimeline(Scenario scenario) : scenario_(std::move(scenario)) {}

// Takes the time since the scenario began and returns the steps due by then, followed by one entry
// for each ramp still running. The callback supplies the value a ramp starts from.
std::vector<ScenarioDue> ScenarioTimeline::advance(
    double t, const std::function<std::optional<double>(const ScenarioStep&)>& current) {
    std::vector<ScenarioDue> due;
    // A clock that steps back plays nothing and leaves the position alone; the same time again is
    // accepted.
    if (t < last_t_) return due;
    last_t_ = t;
    const auto& steps = scenario_.steps;
    // A time far ahead of a short loop plays each cycle it passed; the cap keeps one call
    // bounded whatever the jump.
    constexpr std::size_t kMaxDuePerAdvance = 100000;
    // Steps beyond the cap are not lost: the position is kept, and the next call goes on from
    // there.
    while (due.size() < kMaxDuePerAdvance) {
        if (next_ == steps.size()) {
            if (!scenario_.loop) break;
            ++cycle_;
            next_ = 0;
        }
        // Multiplied out from the start rather than summed cycle by cycle, so rounding errors do
        // not pile up. In cycle 3 of a 10 s loop, a step at 2 s is due at 32.
        const double at = static_cast<double>(cycle_) * scenario_.period_s + steps[next_].at_s;
        if (at > t) break;
        const auto& step = steps[next_];
        ScenarioDue d{next_, at, true, std::nullopt};
        if (step.action == ScenarioAction::Set) d.value = step.value;
        if (step.action == ScenarioAction::Ramp) {
            // A ramp of this point already running gives way to the new one.
            std::erase_if(ramps_, [&](const Ramp& r) { return steps[r.step].point == step.point &&
                                                              steps[r.step].unit_id == step.unit_id; });
            const auto from = current ? current(step) : std::nullopt;
            // Without a known start value or a duration the point goes straight to its target.
            // This also keeps a zero over_s out of the division below.
            if (from && step.over_s > 0) {
                ramps_.push_back({next_, at, *from});
                d.value = *from;
            } else {
                d.value = step.value;
            }
        }
        due.push_back(d);
        ++next_;
    }
    // Includes ramps started above, so after a jump in time they are already at their value for t.
    // From 10 to 20 over 4 s, started at 2 s, gives 12.5 at 3 s.
    for (auto it = ramps_.begin(); it != ramps_.end();) {
        const auto& step = steps[it->step];
        const double done = std::clamp((t - it->start_s) / step.over_s, 0.0, 1.0);
        due.push_back({it->step, t, false, it->from + (step.value - it->from) * done});
        // A ramp that has reached its end has just given its last entry and is dropped; erase
        // returns the one after it.
        it = done >= 1.0 ? ramps_.erase(it) : it + 1;
    }
    return due;
}

// Past the last step a ramp may still be moving, so both must be done. A looping scenario never
// finishes.
bool ScenarioTimeline::finished() const { return !scenario_.loop && next_ == scenario_.steps.size() && ramps_.empty(); }

}  // namespace qv::modbus

namespace qv::json {
// Lets the JSON layer read a scenario as it does other types, under the same checks.
Result<modbus::Scenario> Read<modbus::Scenario>::from(const Value& v) { return modbus::read_scenario(v); }
}  // namespace qv::json
