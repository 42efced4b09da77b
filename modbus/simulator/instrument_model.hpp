#pragma once
// What makes a template's numbers hold together as an instrument's do. Found from the
// definitions' roles (instrument_roles.hpp):
//  - a meter (phase voltages and currents): the currents follow a load that moves around
//    its working point and scale with the CT ratio setpoint; active power is the sum of
//    the phases' V x I x PF, apparent power the sum of V x I, reactive power the rest of
//    the triangle (its sign as the template's start value); the energy counters rise by
//    the integral of the active power (import when positive, export when negative), and a
//    non-zero write to the energy reset point sets them to 0;
//  - an inverter (a DC power): the DC input follows the irradiance (the sun's day in the
//    day-cycle mode, zero at night), the AC power is the DC power times the efficiency,
//    capped by the power limit setpoint, the rated power and the phase currents' range,
//    the AC currents carry that power at the power factor setpoint, and the yields and
//    operating hours rise with it;
//  - the frequency stays within 0.2 Hz of its nominal 50 or 60 Hz.
// Every other gauge moves around its start value on its own.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modbus/simulator/instrument_roles.hpp"
#include "modbus/types/records.hpp"

namespace qv::modbus {

class InstrumentModel {
public:
    explicit InstrumentModel(const SimDeviceProfile& profile);

    // Moves the model's own state (the load, the clouds): two draws, always.
    void advance(std::uint32_t& rng_state);
    // Where gauge i is drawn to this tick; its start value unless the model moves it.
    double working_point(std::size_t i, const std::vector<double>& values) const;
    // True for the gauges the model computes (they take no random step of their own).
    bool derived(std::size_t i) const { return derived_[i]; }
    // True for the counters the model raises by the integral of a power or by the time.
    bool integrated(std::size_t i) const { return integrated_[i]; }
    // False when no gauge has a working point other than its start value.
    bool moves_working_points() const { return meter_ || inverter_; }
    // Computes the derived gauges and the role counters after the free gauges moved.
    // `clock_s` is the simulated time after this tick, dt_s the time it covered. Gives
    // the setpoints the model wrote itself (a reset done), which must reach the registers.
    std::vector<std::size_t> settle(std::vector<double>& values, const SimDeviceProfile& profile, double clock_s,
                                    double dt_s, bool day_cycle);
    // The nominal frequency's band, when the template has a frequency.
    double frequency_nominal() const { return frequency_nominal_; }

    const RoleIndex& roles() const { return roles_; }

private:
    void settle_meter(std::vector<double>& v, const SimDeviceProfile& p);
    void settle_inverter(std::vector<double>& v, const SimDeviceProfile& p, double clock_s, bool day_cycle);
    void integrate(std::vector<double>& v, const SimDeviceProfile& p, double clock_s, double dt_s);
    // Sets value i unless the definition is locked or absent.
    static void put(std::vector<double>& v, const SimDeviceProfile& p, std::optional<std::size_t> i, double x);

    RoleIndex roles_;
    std::vector<bool> derived_;
    std::vector<bool> integrated_;
    std::vector<double> start_;  // each definition's start value
    bool meter_ = false;
    bool inverter_ = false;
    double load_ = 1.0;    // the meter's load, around 1
    double clouds_ = 1.0;  // the share of the irradiance that gets through, around 0.95
    double frequency_nominal_ = 50.0;
    double last_ac_power_ = 0.0;
    std::int64_t day_ = -1;  // the simulated day the counters of "today" belong to
};

}  // namespace qv::modbus
