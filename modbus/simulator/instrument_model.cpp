// Built with -ffp-contract=off, like the rest of the simulation: the same run gives the
// same bits on every machine.
#include "modbus/simulator/instrument_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "modbus/simulator/rng.hpp"

namespace qv::modbus {

namespace {

// Index k names the same phase in both tables, so a loop over k can pair each voltage with its
// current.
constexpr Role kVoltages[] = {Role::VoltageL1, Role::VoltageL2, Role::VoltageL3};
constexpr Role kCurrents[] = {Role::CurrentL1, Role::CurrentL2, Role::CurrentL3};
constexpr double kDaySeconds = 86400.0;

// The definition's bounds may come in either order; std::clamp needs the lower one first, hence
// the minmax. A range given as 100 to 0 still holds 120 at 100.
double clamp_to(const SimRegisterDef& d, double x) {
    const auto [lo, hi] = std::minmax(d.min, d.max);
    return std::clamp(x, lo, hi);
}

double upper(const SimRegisterDef& d) { return std::max(d.min, d.max); }

// Joules per unit of an energy counter.
double joules_per(const std::string& unit) {
    // One watt for 3600 s. A unit that matches neither test counts as kWh, 1000 x 3600 J.
    if (unit == "Wh") return 3600.0;
    if (unit == "MWh") return 3.6e9;
    return 3.6e6;  // kWh
}

// Watts per unit of a power gauge.
double watts_per(const std::string& unit) {
    // Active, apparent and reactive units share one scale, so all three powers can go through
    // here; any other unit counts as 1.
    if (unit == "kW" || unit == "kVA" || unit == "kvar") return 1e3;
    if (unit == "MW" || unit == "MVA" || unit == "Mvar") return 1e6;
    return 1.0;
}

// The clear-sky irradiance's share of its noon value: a half sine from 06:00 to 18:00.
double sun_at(double clock_s) {
    // The remainder repeats the sun every day. At 09:00 the share is sin(pi x 3 / 12), about 0.71,
    // and at noon it is 1.
    const double hour = std::fmod(clock_s, kDaySeconds) / 3600.0;
    if (hour <= 6.0 || hour >= 18.0) return 0.0;
    return std::sin(std::numbers::pi * (hour - 6.0) / 12.0);
}

}  // namespace

// derived_, integrated_ and start_ run parallel to profile.registers, so one index serves them
// all, and the profile passed to later calls must hold the same definitions in the same order.
InstrumentModel::InstrumentModel(const SimDeviceProfile& profile)
    : roles_(profile), derived_(profile.registers.size(), false), integrated_(profile.registers.size(), false) {
    for (const auto& d : profile.registers) start_.push_back(d.initial);
    auto mark = [&](Role r) {
        if (auto i = roles_[r]; i && !profile.registers[*i].is_counter) derived_[*i] = true;
    };
    // A DC power decides for the inverter even when phase voltages and currents are there too, so
    // the two models never both run.
    inverter_ = roles_.has(Role::DcPower);
    meter_ = !inverter_ && roles_.has(Role::CurrentL1) && roles_.has(Role::VoltageL1);
    if (meter_) {
        for (Role r : {Role::ActivePower, Role::ReactivePower, Role::ApparentPower}) mark(r);
    }
    if (inverter_) {
        for (Role r : {Role::DcPower, Role::DcCurrentA, Role::DcCurrentB, Role::ActivePower, Role::ReactivePower,
                       Role::ApparentPower, Role::CurrentL1, Role::CurrentL2, Role::CurrentL3})
            mark(r);
        if (roles_.has(Role::PowerFactorSetpoint)) mark(Role::PowerFactor);
        // Starting from the template's power makes the heatsink's share 1 at first, so the
        // temperature begins at its own start value.
        if (auto i = roles_[Role::ActivePower]) last_ac_power_ = start_[*i];
    }
    // Only a start value less than 5 Hz away from 60 picks 60: 57 gives 60, while 55 gives 50.
    if (auto f = roles_[Role::Frequency]) frequency_nominal_ = std::fabs(start_[*f] - 60.0) < 5.0 ? 60.0 : 50.0;
    // integrate() raises these; without an active power they count at their own rate.
    if (roles_.has(Role::ActivePower)) {
        for (Role r :
             {Role::EnergyImport, Role::EnergyExport, Role::EnergyToday, Role::EnergyTotal, Role::OperatingHours})
            if (auto i = roles_[r]; i && profile.registers[*i].is_counter) integrated_[*i] = true;
    }
}

// The load is drawn first, then the clouds, whichever model is in use; another order or number of
// draws would change every seeded run.
void InstrumentModel::advance(std::uint32_t& rng) {
    // Each drawn back towards its mean, so neither wanders off in a long run.
    load_ += 0.02 * (1.0 - load_) + 0.01 * (2.0 * draw_unit(rng) - 1.0);
    load_ = std::clamp(load_, 0.5, 1.5);
    clouds_ += 0.05 * (0.95 - clouds_) + 0.02 * (2.0 * draw_unit(rng) - 1.0);
    // Pull and push balance 0.4 away from the mean (0.05 x 0.4 = 0.02), which would take the
    // clouds past 1, so the upper bound does cut.
    clouds_ = std::clamp(clouds_, 0.3, 1.0);
}

double InstrumentModel::working_point(std::size_t i, const std::vector<double>& v) const {
    if (meter_) {
        double ct = 1.0;
        // The ratio is taken against its start value: 200 where the template had 100 doubles the
        // currents. A start of 0 or less leaves them unscaled.
        if (auto c = roles_[Role::CtRatio]; c && start_[*c] > 0) ct = v[*c] / start_[*c];
        for (Role r : kCurrents)
            if (roles_[r] == i) return start_[i] * load_ * ct;
    }
    if (inverter_) {
        if (roles_[Role::Temperature] == i) {
            // The heatsink warms with the power it passes: ambient 20 °C at none.
            const auto p = roles_[Role::ActivePower];
            const double p0 = p ? start_[*p] : 0.0;
            // last_ac_power_ comes from the previous settle(), so the heat follows one tick
            // behind. A template at 45 °C and half its power aims at 20 + 25 x 0.5 = 32.5.
            const double share = p0 > 0 ? last_ac_power_ / p0 : 0.0;
            return 20.0 + (start_[i] - 20.0) * share;
        }
        // Divided by the clouds' mean, so that the irradiance averages about its start value
        // rather than 5 % below it.
        if (roles_[Role::Irradiance] == i) return start_[i] * clouds_ / 0.95;
    }
    return start_[i];
}

void InstrumentModel::put(std::vector<double>& v, const SimDeviceProfile& p, std::optional<std::size_t> i, double x) {
    // The settle methods compute every quantity and rely on this test to leave a locked point
    // alone. The clamp means a stored value can be smaller than the computed one.
    if (!i || p.registers[*i].locked) return;
    v[*i] = clamp_to(p.registers[*i], x);
}

std::vector<std::size_t> InstrumentModel::settle(std::vector<double>& v, const SimDeviceProfile& p, double clock_s,
                                                 double dt_s, bool day_cycle) {
    std::vector<std::size_t> written;
    if (auto f = roles_[Role::Frequency]; f && !p.registers[*f].locked)
        v[*f] = std::clamp(v[*f], frequency_nominal_ - 0.2, frequency_nominal_ + 0.2);
    // Done before integrate(), so the energy of this tick already counts from zero. Clearing the
    // point as well makes one write reset once instead of at every tick.
    if (auto r = roles_[Role::EnergyReset]; r && v[*r] != 0.0) {
        for (Role e : {Role::EnergyImport, Role::EnergyExport})
            if (auto i = roles_[e]) v[*i] = 0.0;
        v[*r] = 0.0;
        written.push_back(*r);
    }
    if (meter_) settle_meter(v, p);
    if (inverter_) settle_inverter(v, p, clock_s, day_cycle);
    // Last, because it reads the active power that the two calls above have just stored.
    integrate(v, p, clock_s, dt_s);
    return written;
}

void InstrumentModel::settle_meter(std::vector<double>& v, const SimDeviceProfile& p) {
    const auto pf_at = roles_[Role::PowerFactor];
    // The size of the power factor shapes the triangle and its sign gives the direction: below 0
    // the active power turns negative, which integrate() counts as export.
    const double pf = pf_at ? std::fabs(v[*pf_at]) : 1.0;
    double s = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
        const auto u = roles_[kVoltages[k]];
        const auto i = roles_[kCurrents[k]];
        if (u && i) s += v[*u] * v[*i];
    }
    const double sign_p = pf_at && v[*pf_at] < 0 ? -1.0 : 1.0;
    const double active = sign_p * s * pf;
    const auto q_at = roles_[Role::ReactivePower];
    const double sign_q = q_at && start_[*q_at] < 0 ? -1.0 : 1.0;
    // Three phases of 230 V and 10 A give 6900 VA; at 0.9 that is 6210 W and about 3008 var. The
    // max keeps the root real if the power factor exceeds 1.
    const double reactive = sign_q * std::sqrt(std::max(0.0, s * s - active * active));
    auto in_unit = [&](Role r, double watts) {
        if (auto i = roles_[r]) put(v, p, i, watts / watts_per(p.registers[*i].unit));
    };
    in_unit(Role::ActivePower, active);
    in_unit(Role::ApparentPower, s);
    in_unit(Role::ReactivePower, reactive);
}

void InstrumentModel::settle_inverter(std::vector<double>& v, const SimDeviceProfile& p, double clock_s,
                                      bool day_cycle) {
    const auto g_at = roles_[Role::Irradiance];
    if (day_cycle && g_at && !p.registers[*g_at].locked) {
        const double peak = std::min(1000.0, upper(p.registers[*g_at]));
        v[*g_at] = clamp_to(p.registers[*g_at], peak * sun_at(clock_s) * clouds_);
    }
    const double g = g_at ? v[*g_at] : 1000.0;
    const double g0 = g_at && start_[*g_at] > 0 ? start_[*g_at] : 1000.0;
    const auto dc_at = *roles_[Role::DcPower];
    const double dc_w = watts_per(p.registers[dc_at].unit);
    // Proportional to the light, up to the top of the range: 5 kW at 800 W/m² gives 2.5 kW at 400.
    const double dc_available = std::min(start_[dc_at] * dc_w * g / g0, upper(p.registers[dc_at]) * dc_w);

    const auto eff_at = roles_[Role::Efficiency];
    const double eta = eff_at ? v[*eff_at] / 100.0 : 0.97;
    const auto ac_at = roles_[Role::ActivePower];
    const double ac_w = ac_at ? watts_per(p.registers[*ac_at].unit) : 1.0;
    const double rated = ac_at ? upper(p.registers[*ac_at]) * ac_w : std::numeric_limits<double>::infinity();
    double limit = rated;
    // The setpoint is a percentage of the rated power: 60 on a 10 kW unit allows 6 kW.
    if (auto l = roles_[Role::PowerLimit]) limit = std::min(rated, std::clamp(v[*l], 0.0, 100.0) / 100.0 * rated);
    double ac = std::max(0.0, std::min(dc_available * eta, limit));

    // The AC power factor follows its setpoint; the phase currents carry the power.
    if (auto sp = roles_[Role::PowerFactorSetpoint]) put(v, p, roles_[Role::PowerFactor], v[*sp]);
    const auto pf_at = roles_[Role::PowerFactor];
    const double pf = pf_at && v[*pf_at] > 0 ? v[*pf_at] : 1.0;
    double weighted = 0.0;  // sum of V x (the phase's share of the current)
    for (std::size_t k = 0; k < 3; ++k) {
        const auto u = roles_[kVoltages[k]];
        const auto i = roles_[kCurrents[k]];
        if (u && i) weighted += v[*u] * start_[*i];
    }
    if (weighted > 0) {
        // A phase current at the end of its range holds the power back, as the device does.
        for (std::size_t k = 0; k < 3; ++k) {
            const auto i = roles_[kCurrents[k]];
            if (!i || start_[*i] <= 0) continue;
            const double amps = ac * start_[*i] / (pf * weighted);
            const double most = upper(p.registers[*i]);
            // Each cut lowers every phase, so those already checked stay within range. 12 A wanted
            // where 10 is the most leaves 10/12 of the power.
            if (amps > most) ac = ac * most / amps;
        }
        for (std::size_t k = 0; k < 3; ++k)
            if (auto i = roles_[kCurrents[k]]) put(v, p, i, ac * start_[*i] / (pf * weighted));
    }
    put(v, p, ac_at, ac / ac_w);
    // In the active power's own unit, as start_ is, since working_point() divides one by the
    // other.
    last_ac_power_ = ac / ac_w;
    // Worked back from the AC side, so a power limit or a current limit lowers the DC input too:
    // 4850 W at 97 % draws 5000 W.
    const double dc = eta > 0 ? ac / eta : 0.0;
    put(v, p, roles_[Role::DcPower], dc / dc_w);
    const double apparent = ac / pf;
    if (auto s = roles_[Role::ApparentPower]) put(v, p, s, apparent / watts_per(p.registers[*s].unit));
    if (auto q = roles_[Role::ReactivePower])
        put(v, p, q, std::sqrt(std::max(0.0, apparent * apparent - ac * ac)) / watts_per(p.registers[*q].unit));

    // The strings share the DC power as they did at the start; at night they carry nothing.
    const Role strings[][2] = {{Role::DcVoltageA, Role::DcCurrentA}, {Role::DcVoltageB, Role::DcCurrentB}};
    double share_total = 0.0;
    for (const auto& s : strings)
        if (roles_[s[0]] && roles_[s[1]]) share_total += start_[*roles_[s[0]]] * start_[*roles_[s[1]]];
    for (const auto& s : strings) {
        const auto u = roles_[s[0]];
        const auto i = roles_[s[1]];
        if (!u || !i) continue;
        if (g <= 0.0) put(v, p, u, 0.0);
        else if (v[*u] <= 0.0) put(v, p, u, start_[*u]);  // the strings' voltage is back with the first light
        // Strings starting at 2000 W and 3000 W take 0.4 and 0.6 of the DC power; at 2500 W the
        // first gets 1000 W, or 2.5 A at 400 V.
        const double share = share_total > 0 ? start_[*u] * start_[*i] / share_total : 0.0;
        put(v, p, i, v[*u] > 0 ? dc * share / v[*u] : 0.0);
    }
}

void InstrumentModel::integrate(std::vector<double>& v, const SimDeviceProfile& p, double clock_s, double dt_s) {
    const auto ac_at = roles_[Role::ActivePower];
    // Read from the values and not from the model, so a locked active power still counts at the
    // value it holds.
    const double watts = ac_at ? v[*ac_at] * watts_per(p.registers[*ac_at].unit) : 0.0;
    auto add = [&](Role r, double joules) {
        const auto i = roles_[r];
        if (!i || p.registers[*i].locked || !p.registers[*i].is_counter) return;
        v[*i] += joules / joules_per(p.registers[*i].unit);
    };
    const auto day = static_cast<std::int64_t>(std::floor(clock_s / kDaySeconds));
    // day_ is -1 before the first tick, so the template's start value survives until the simulated
    // day really changes. Zeroed before the adds below, which gives this tick to the new day.
    if (auto t = roles_[Role::EnergyToday]; t && day_ >= 0 && day != day_ && !p.registers[*t].locked) v[*t] = 0.0;
    day_ = day;
    if (!ac_at) return;
    add(Role::EnergyImport, std::max(0.0, watts) * dt_s);
    add(Role::EnergyExport, std::max(0.0, -watts) * dt_s);
    add(Role::EnergyToday, std::max(0.0, watts) * dt_s);
    add(Role::EnergyTotal, std::max(0.0, watts) * dt_s);
    if (auto h = roles_[Role::OperatingHours]; h && watts > 0 && !p.registers[*h].locked) v[*h] += dt_s / 3600.0;
}

}  // namespace qv::modbus
