// The built-in instruments over simulated days, faster than real time: at every tick the
// powers agree with the phases' voltages and currents, the inverter's AC side with its DC
// side, the energy counters with the integral of the power (worked out here by the
// trapezoid rule, not the engine's way), and every value stays in its template's range.
// The setpoints then take effect: a power limit caps the power, a CT ratio scales the
// currents, a reset empties the energy counters.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/sim/builtin_templates.hpp"
#include "modbus/server/slave_state.hpp"
#include "modbus/simulator/register_layout.hpp"
#include "modbus/simulator/simulation.hpp"
#include "support/sim_defs.hpp"
#include "support/store_writes.hpp"

namespace qv::modbus {
namespace {

// Picks one template by id and returns it as a copy, so each test may change or move its profile
// freely. An unknown id records a failure and yields an empty profile; ASSERT macros cannot be
// used here because they need a void function.
SimDeviceProfile builtin(const std::string& id) {
    auto all = sim::builtin_templates();
    EXPECT_TRUE(all) << all.error();
    for (auto& t : *all)
        if (t.id == id) return t;
    ADD_FAILURE() << "no built-in template " << id;
    return {};
}

// Values by template name.
struct Named {
    // Both members are references, so a Named shows the values as they are when it is read, not
    // when it was made. Whatever is to be compared across a tick must first be copied into a
    // double.
    const SimDeviceProfile& p;
    const std::vector<double>& v;
    // Relies on the values standing in the same order as the profile's registers: entry i of one
    // belongs to entry i of the other. An unknown name fails the test but reads as 0, so the
    // caller runs on.
    double operator[](const std::string& name) const {
        for (std::size_t i = 0; i < p.registers.size(); ++i)
            if (p.registers[i].name == name) return v[i];
        ADD_FAILURE() << "no point " << name;
        return 0;
    }
};

std::size_t index_of(const SimDeviceProfile& p, const std::string& name) {
    for (std::size_t i = 0; i < p.registers.size(); ++i)
        if (p.registers[i].name == name) return i;
    ADD_FAILURE() << "no point " << name;
    return 0;
}

// The register offset of a point, from the base address.
std::uint16_t address_of(const SimDeviceProfile& p, const std::string& name) {
    // The sum starts at the base address, so the result is the address the store is read and
    // written with. With base 0 and two points of two registers each in front, the third point is
    // at 4.
    std::size_t a = p.base_address;
    for (const auto& d : p.registers) {
        if (d.name == name) return static_cast<std::uint16_t>(a);
        a += register_span(d);
    }
    ADD_FAILURE() << "no point " << name;
    return 0;
}

// A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// their tick loop as well. Taking min and max of the two bounds accepts them in either order.
void expect_in_range(const SimDeviceProfile& p, const std::vector<double>& v, double clock_s) {
    for (std::size_t i = 0; i < p.registers.size(); ++i) {
        const auto& d = p.registers[i];
        ASSERT_GE(v[i], std::min(d.min, d.max)) << d.name << " at " << clock_s / 3600 << " h";
        ASSERT_LE(v[i], std::max(d.min, d.max)) << d.name << " at " << clock_s / 3600 << " h";
    }
}

// Apparent power s and active power p, worked out from the phases alone as the yardstick for the
// simulated totals.
struct PhaseSums {
    double s = 0, p = 0;
};
PhaseSums phase_sums(const Named& n, const char* u1, const char* u2, const char* u3, const char* i1, const char* i2,
                     const char* i3, double pf) {
    // One power factor serves all three phases. Three phases of 230 V and 10 A give s = 6900 VA,
    // and with a factor of 0.9 p = 6210 W.
    const double s = n[u1] * n[i1] + n[u2] * n[i2] + n[u3] * n[i3];
    return {s, s * pf};
}

// Mostly applied to the apparent power, so a low power factor does not narrow the margin: at 100
// kVA it allows 500 W.
constexpr double kTolerance = 0.005;  // of the quantity compared

struct DayRun {
    double ticks_s;   // simulated seconds per tick
    double hours;
    bool day_cycle;
};

TEST(InstrumentDay, ThePowerMetersNumbersAgreeAtEveryTickForThreeDays) {
    const SimDeviceProfile p = builtin("pm5560");
    Simulation sim(p, rng_state_for_seed(7));
    sim.seconds_per_tick = 10.0;  // a 1 s tick at time scale 10
    auto store = std::make_shared<SlaveState>(static_cast<std::uint16_t>(required_registers(p)));
    // The store needs the starting values before the first read_setpoints, which would otherwise
    // take its setpoints from a store nothing was written to.
    sim.write_to_slave(store);
    double energy = Named{p, sim.values}["Energy_Import"];
    double last_power = Named{p, sim.values}["Active_Power"];
    double furthest_current = 0;
    // 259200 s at 10 s per tick makes 25920 ticks.
    const int ticks = static_cast<int>(3 * 86400 / sim.seconds_per_tick);
    for (int t = 0; t < ticks; ++t) {
        const double before = Named{p, sim.values}["Energy_Import"];
        sim.read_setpoints(store);
        sim.tick_values();
        sim.write_to_slave(store);
        const Named n{p, sim.values};
        ASSERT_NO_FATAL_FAILURE(expect_in_range(p, sim.values, sim.clock_s));
        const auto sums = phase_sums(n, "Voltage_L1N", "Voltage_L2N", "Voltage_L3N", "Current_L1", "Current_L2",
                                     "Current_L3", n["Power_Factor"]);
        ASSERT_NEAR(n["Active_Power"], sums.p, kTolerance * sums.s) << "tick " << t;
        ASSERT_NEAR(n["Apparent_Power"], sums.s, kTolerance * sums.s) << "tick " << t;
        // Active and reactive power are the two legs of a right triangle whose hypotenuse is the
        // apparent power; the sign of the reactive part drops out here, so the next check covers
        // it.
        ASSERT_NEAR(std::hypot(n["Active_Power"], n["Reactive_Power"]), n["Apparent_Power"], kTolerance * sums.s);
        ASSERT_LT(n["Reactive_Power"], 0) << "the template's reactive power is negative";
        ASSERT_GE(n["Frequency"], 49.8);
        ASSERT_LE(n["Frequency"], 50.2);
        ASSERT_GE(n["Energy_Import"], before) << "the counter went back at tick " << t;
        // Mean of the two end powers times the tick length gives watt-seconds, and 3.6e6 of them
        // make one kWh: 94200 W over 10 s adds about 0.262 kWh.
        energy += (last_power + n["Active_Power"]) / 2 * sim.seconds_per_tick / 3.6e6;
        last_power = n["Active_Power"];
        // The margin is 0.1 % of the energy counted since the start plus 1 kWh, so it grows with
        // the run: after 6782 kWh it is about 7.8 kWh. Measured against the whole counter it would
        // be far too wide.
        ASSERT_NEAR(n["Energy_Import"], energy, 0.001 * (energy - p.registers[index_of(p, "Energy_Import")].initial) + 1)
            << "tick " << t;
        // Largest relative distance from 142.5 A in either direction; 171 A counts as 0.2.
        furthest_current = std::max(furthest_current, std::abs(n["Current_L1"] / 142.5 - 1));

        // What a master reads agrees too, in single precision.
        if (t % 500 == 0) {
            // Joins two registers into a single-precision float, high word first: 0x3F80 and
            // 0x0000 read as 1.0.
            auto gauge = [&](const char* name) {
                const auto w = store->read_range(address_of(p, name), 2);
                return static_cast<double>(std::bit_cast<float>((std::uint32_t{w[0]} << 16) | w[1]));
            };
            const double s = gauge("Voltage_L1N") * gauge("Current_L1") + gauge("Voltage_L2N") * gauge("Current_L2") +
                             gauge("Voltage_L3N") * gauge("Current_L3");
            ASSERT_NEAR(gauge("Active_Power"), s * gauge("Power_Factor"), 1e-4 * s) << "registers at tick " << t;
        }
    }
    // The load moves around its working point rather than walking to a bound.
    EXPECT_LT(furthest_current, 0.5);
    EXPECT_GT(furthest_current, 0.01) << "the load never moved";
    // 1587329 is the counter's starting value in the template, and the two must be changed
    // together. The expected 94.2 kW x 72 h is 6782.4 kWh, give or take 20 %.
    const double imported = Named{p, sim.values}["Energy_Import"] - 1587329;
    EXPECT_NEAR(imported, 94.2 * 72, 0.2 * 94.2 * 72) << "about 94 kW for 72 hours";
}

TEST(InstrumentDay, TheInvertersACPowerFollowsItsDCInputLessItsLossesOverADay) {
    const SimDeviceProfile p = builtin("sma-inverter");
    // The first run has 17280 ticks of 5 s with night and day, the second 4320 ticks of 60 s
    // without, so the same balances are checked at two step sizes.
    for (const DayRun run : {DayRun{5.0, 24, true}, DayRun{60.0, 72, false}}) {
        SCOPED_TRACE(run.day_cycle ? "day cycle" : "steady sun");
        Simulation sim(p, rng_state_for_seed(11));
        sim.seconds_per_tick = run.ticks_s;
        sim.day_cycle = run.day_cycle;
        double total = Named{p, sim.values}["Total_Yield"];
        double last_ac = Named{p, sim.values}["AC_Power"];
        double hours = Named{p, sim.values}["Operating_Time"];
        double peak = 0;
        const int ticks = static_cast<int>(run.hours * 3600 / run.ticks_s);
        for (int t = 0; t < ticks; ++t) {
            const double yield_before = Named{p, sim.values}["Total_Yield"];
            sim.tick_values();
            const Named n{p, sim.values};
            ASSERT_NO_FATAL_FAILURE(expect_in_range(p, sim.values, sim.clock_s));
            const double ac = n["AC_Power"];
            // Efficiency is in percent. At night the DC power is 0 and the relative margin
            // vanishes; the added 1e-9 still leaves room for rounding.
            ASSERT_NEAR(ac, n["DC_Power"] * n["Efficiency"] / 100, kTolerance * n["DC_Power"] + 1e-9) << "tick " << t;
            ASSERT_NEAR(n["DC_Power"],
                        n["DC_Voltage_A"] * n["DC_Current_A"] + n["DC_Voltage_B"] * n["DC_Current_B"],
                        kTolerance * n["DC_Power"] + 1e-9);
            const auto sums = phase_sums(n, "AC_Voltage_L1", "AC_Voltage_L2", "AC_Voltage_L3", "AC_Current_L1",
                                         "AC_Current_L2", "AC_Current_L3", n["PowerFactor"]);
            ASSERT_NEAR(ac, sums.p, kTolerance * sums.s + 1e-9) << "tick " << t;
            ASSERT_GE(n["AC_Frequency"], 49.8);
            ASSERT_LE(n["AC_Frequency"], 50.2);
            ASSERT_GE(n["Total_Yield"], yield_before);
            // Wraps the running clock to the hour of the day: 90000 s is 1 h on the second day.
            const double hour = std::fmod(sim.clock_s, 86400) / 3600;
            if (run.day_cycle && (hour < 6 || hour > 18)) {
                // Exactly zero, not merely near it: a small remainder at night would also keep the
                // operating hours counting below.
                ASSERT_EQ(ac, 0.0) << "power at night, " << hour << " h";
                ASSERT_EQ(n["DC_Current_A"], 0.0);
            }
            total += (last_ac + ac) / 2 * run.ticks_s / 3.6e6;
            // A tick counts in full when its closing power is above zero, so the operating time
            // stands still through the night.
            if (ac > 0) hours += run.ticks_s / 3600;
            last_ac = ac;
            peak = std::max(peak, ac);
        }
        const Named n{p, sim.values};
        // The energy of this run by the test's own integral, 452380 being the template's starting
        // yield. The bounds below are thus checked apart from the simulated counter.
        const double made = total - 452380;
        EXPECT_NEAR(n["Total_Yield"], total, 0.002 * made + 0.1);
        EXPECT_NEAR(n["Operating_Time"], hours, 0.01);
        EXPECT_GT(peak, 40000) << "the sun never came up";
        if (run.day_cycle) {
            EXPECT_GT(made, 150) << "a day's yield";
            // 60 kW for 12 hours is 720 kWh, which a sun that rises and sets cannot reach.
            EXPECT_LT(made, 60 * 12) << "more than the rated power for half a day";
            // Noon to noon: the day's yield began again at midnight.
            EXPECT_LT(n["Daily_Yield"], made);
        }
    }
}

TEST(InstrumentDay, TheRackPDUsPowerIsTheSumOfItsPhases) {
    const SimDeviceProfile p = builtin("raritan-pdu");
    Simulation sim(p, rng_state_for_seed(3));
    sim.seconds_per_tick = 30.0;
    // 2880 ticks of 30 s. No store takes part, so only the simulated values are tested here.
    for (int t = 0; t < 86400 / 30; ++t) {
        sim.tick_values();
        const Named n{p, sim.values};
        ASSERT_NO_FATAL_FAILURE(expect_in_range(p, sim.values, sim.clock_s));
        const auto sums = phase_sums(n, "Voltage_L1", "Voltage_L2", "Voltage_L3", "Current_L1", "Current_L2",
                                     "Current_L3", n["Power_Factor"]);
        ASSERT_NEAR(n["Active_Power"], sums.p, kTolerance * sums.s) << "tick " << t;
    }
    const double used = Named{p, sim.values}["Energy_Total"] - 48215;
    // 7.77 kW for 24 h is 186.48 kWh, so roughly 149 to 224 kWh passes.
    EXPECT_NEAR(used, 7.77 * 24, 0.2 * 7.77 * 24) << "about 7.8 kW for a day";
}

TEST(InstrumentDay, ACustomSinglePhaseMeterOn60HzFollowsTheSameRules) {
    // One phase only, power in kW and energy in MWh, laid out in an order of its own.
    SimDeviceProfile p;
    p.id = "custom";
    using test::with_role;
    // The energy counter stands before the power it integrates, and the names say little, so the
    // points have to be linked by their roles and not by position. The starting 2.3 kW does not
    // fit 120 V x 10 A x 0.95 = 1140 W either; the simulation must bring them into line by the
    // first tick.
    p.registers = {
        with_role(test::counter("E", 10, 0, "MWh"), "energy_import"),
        with_role(test::gauge("P", "kW", 2.3, -100, 100, 0.05), "active_power"),
        with_role(test::gauge("f", "Hz", 60.1, 45, 65, 0.05), "frequency"),
        with_role(test::gauge("I", "A", 10, 0, 63, 0.2), "current_l1"),
        with_role(test::gauge("U", "V", 120, 0, 300, 0.5), "voltage_l1"),
        with_role(test::gauge("PF", "", 0.95, 0, 1, 0.002), "power_factor"),
    };
    Simulation sim(p, rng_state_for_seed(5));
    sim.seconds_per_tick = 60;
    double energy = 10, last_kw = 2.3;
    for (int t = 0; t < 24 * 60; ++t) {
        sim.tick_values();
        const Named n{p, sim.values};
        // P is in kW, hence the factor 1000. The values compared are doubles that never passed
        // through registers, so one millionth of the apparent power is margin enough.
        ASSERT_NEAR(n["P"] * 1000, n["U"] * n["I"] * n["PF"], 1e-6 * n["U"] * n["I"]) << "tick " << t;
        ASSERT_GE(n["f"], 59.8);
        ASSERT_LE(n["f"], 60.2);
        // The divisor is the same as for watts and kWh, since both units are a thousand times
        // larger: 1.14 kW for 60 s adds 0.000019 MWh.
        energy += (last_kw + n["P"]) / 2 * 60 / 3.6e6;
        last_kw = n["P"];
    }
    const double counted = Named{p, sim.values}["E"];
    EXPECT_NEAR(counted, energy, 1e-5);
    EXPECT_GT(counted, 10.02) << "about 1.1 kW for a day, in MWh";
}

// ---- setpoints ------------------------------------------------------------------------

void write_gauge(const SlaveStore& store, std::uint16_t at, float value) {
    // Both words go out in one write, so the store does not hold half of a new float between them.
    const auto w = gauge_words(value);
    test::master_write(store, at, {w[0], w[1]});
}

// A profile, its simulation and the store a master would see, kept together for the setpoint
// tests. The member order matters: p is copied from the argument before sim takes it by move, and
// store is sized from p.
struct Ticking {
    SimDeviceProfile p;
    Simulation sim;
    SlaveStore store;
    explicit Ticking(SimDeviceProfile profile)
        : p(profile), sim(std::move(profile)),
          store(std::make_shared<SlaveState>(static_cast<std::uint16_t>(required_registers(p)))) {
        sim.write_to_slave(store);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            // Reading the setpoints first lets a value written between ticks act in the very next
            // tick; the energy reset test, which runs a single tick, depends on it.
            sim.read_setpoints(store);
            sim.tick_values();
            sim.write_to_slave(store);
        }
    }
    // The simulation's own double, while read_gauge gives what a master finds in the registers,
    // rounded to single precision.
    double operator[](const std::string& name) const { return Named{p, sim.values}[name]; }
    double read_gauge(const std::string& name) const {
        const auto w = store->read_range(address_of(p, name), 2);
        return static_cast<double>(std::bit_cast<float>((std::uint32_t{w[0]} << 16) | w[1]));
    }
};

TEST(InstrumentSetpoints, APowerLimitCapsTheInvertersPowerAndThePowerFactorFollowsItsSetpoint) {
    Ticking dev(builtin("sma-inverter"));
    dev.ticks(5);
    EXPECT_GT(dev["AC_Power"], 50000);
    write_gauge(dev.store, address_of(dev.p, "Power_Limit"), 25.0f);
    write_gauge(dev.store, address_of(dev.p, "PF_Setpoint"), 0.85f);
    dev.ticks(20);
    // Exact comparison works because 25 has an exact single-precision form. 0.85 has none, so the
    // power factor below is compared with a small margin.
    EXPECT_EQ(dev.read_gauge("Power_Limit"), 25.0) << "the setpoint kept what the master wrote";
    EXPECT_LE(dev["AC_Power"], 15000.0 + 1e-6) << "25 % of the rated 60 kW";
    // The lower bound catches a limit that shuts the inverter down instead of holding it just
    // under 15 kW.
    EXPECT_GT(dev["AC_Power"], 14000.0);
    EXPECT_NEAR(dev.read_gauge("AC_Power"), dev["AC_Power"], 0.01);
    EXPECT_NEAR(dev["AC_Power"], dev["DC_Power"] * dev["Efficiency"] / 100, 1.0) << "the DC side was held back too";
    EXPECT_NEAR(dev["PowerFactor"], 0.85, 1e-6);
    // A lower power factor needs more current for the same power.
    const double s = dev["AC_Voltage_L1"] * dev["AC_Current_L1"] + dev["AC_Voltage_L2"] * dev["AC_Current_L2"] +
                     dev["AC_Voltage_L3"] * dev["AC_Current_L3"];
    // At 15000 W and a factor of 0.85 the phases must carry about 17647 VA.
    EXPECT_NEAR(s * 0.85, dev["AC_Power"], 1.0);
}

TEST(InstrumentSetpoints, TheMetersCTRatioScalesItsCurrentsAndAResetEmptiesItsEnergyCounters) {
    Ticking dev(builtin("pm5560"));
    dev.ticks(50);
    const double before = dev["Current_L1"];
    write_gauge(dev.store, address_of(dev.p, "CT_Ratio"), 80.0f);  // from 40
    dev.ticks(200);
    EXPECT_EQ(dev.read_gauge("CT_Ratio"), 80.0);
    // The load wanders during the 200 ticks between the two readings, so any ratio from 1.7 to 2.3
    // passes.
    EXPECT_NEAR(dev["Current_L1"] / before, 2.0, 0.3);
    EXPECT_GT(dev["Energy_Import"], 1587329);

    write_gauge(dev.store, address_of(dev.p, "Energy_Reset"), 1.0f);
    // Exactly one tick: it has to take up the reset, empty the counters, count its own energy and
    // clear the reset point.
    dev.ticks(1);
    EXPECT_LT(dev["Energy_Import"], 1.0) << "only this tick's energy";
    EXPECT_EQ(dev["Energy_Export"], 0.0);
    EXPECT_EQ(dev.read_gauge("Energy_Reset"), 0.0) << "the reset point reads 0 again once done";
    // The import counter spans four registers, and a fraction below 1 must show as 0 in all of
    // them.
    const auto words = dev.store->read_range(address_of(dev.p, "Energy_Import"), 4);
    EXPECT_EQ(words, (std::vector<std::uint16_t>{0, 0, 0, 0}));
    dev.ticks(100);
    EXPECT_GT(dev["Energy_Import"], 0.5) << "it counts again from 0";
    EXPECT_EQ(dev.read_gauge("CT_Ratio"), 80.0) << "a later tick does not undo the master's setpoint";
}

}  // namespace
}  // namespace qv::modbus
