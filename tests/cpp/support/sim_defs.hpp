#pragma once
// Simulated quantities for the simulator's tests: a gauge and a counter in a line each.
#include <string>
#include <utility>

#include "modbus/types/records.hpp"

namespace qv::test {

inline modbus::SimRegisterDef gauge(std::string name, std::string unit, double initial, double min, double max,
                                    double drift, bool locked = false) {
    modbus::SimRegisterDef d;
    d.name = std::move(name);
    d.unit = std::move(unit);
    d.initial = initial;
    d.min = min;
    d.max = max;
    d.drift = drift;
    d.locked = locked;
    return d;
}

inline modbus::SimRegisterDef counter(std::string name, double initial, double rate, std::string unit = "kWh") {
    modbus::SimRegisterDef d;
    d.name = std::move(name);
    d.unit = std::move(unit);
    d.initial = initial;
    d.is_counter = true;
    d.counter_rate = rate;
    return d;
}

// The definition with a role for the instrument's model.
inline modbus::SimRegisterDef with_role(modbus::SimRegisterDef d, std::string role) {
    d.role = std::move(role);
    return d;
}

}  // namespace qv::test
