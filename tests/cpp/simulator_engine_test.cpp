// The simulation engine against an independent, plainly written reference of its
// arithmetic. Each simulation has its own generator, started at kRngSeed unless given a
// state, whichever thread ticks it.
// Compiled with -ffp-contract=off, like the engine, so the reference rounds as written.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/server/slave_state.hpp"
#include "modbus/simulator/register_layout.hpp"
#include "modbus/simulator/rng.hpp"
#include "modbus/simulator/simulation.hpp"
#include "support/sim_defs.hpp"
#include "support/store_writes.hpp"

namespace qv::modbus {
namespace {

// Joining before the return lets `f` capture the caller's locals by reference, and makes what it
// wrote visible to the caller.
template <typename F>
void on_fresh_thread(F f) {
    std::thread t(f);
    t.join();
}

// ---- reference ----------------------------------------------------------------------

struct RefRng {
    // Written out rather than taken from kRngSeed, so that a changed seed in the engine shows up
    // as a mismatch.
    std::uint32_t x = 0xDEADBEEF;
    // A xorshift step never turns a nonzero state into 0, so dividing by 2^32 - 1 gives a number
    // above 0 and up to exactly 1.
    double next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x / 4294967295.0;
    }
};

// `values` runs parallel to the profile's registers and has to be filled with their start values
// before the first reference_tick, which indexes it unchecked.
struct RefState {
    RefRng rng;
    std::vector<double> values;
};

// A profile without roles: two draws for the model's own state, then for each unlocked
// definition one draw; a gauge steps by at most its drift and is pulled 5 % of the way
// back to its start value, a counter rises by its rate per second of the tick.
void reference_tick(RefState& s, const SimDeviceProfile& p, double dt = 1.0) {
    (void)s.rng.next();
    (void)s.rng.next();
    for (std::size_t i = 0; i < p.registers.size(); ++i) {
        const SimRegisterDef& r = p.registers[i];
        // Skipping before the draw matters: a locked definition uses up no random number, so
        // locking one shifts the draws of those after it.
        if (r.locked) continue;
        const double x = s.rng.next();
        if (r.is_counter) {
            // The spread is 5 % either way: a rate of 2.5 adds between 2.375 and 2.625 per second.
            // A negative rate makes the counter fall, and nothing here stops it at zero.
            s.values[i] = ((x - 0.5) * r.counter_rate * 0.1 + r.counter_rate) * dt + s.values[i];
            continue;
        }
        // With a start value of 230 and a current value of 240 the pull is -0.5. It uses the value
        // from before this tick's step.
        const double pull = 0.05 * (r.initial - s.values[i]);
        // The random part runs from -drift to +drift. Terms are added from left to right;
        // regrouping them could round differently and break the bit-for-bit comparison. `dt` plays
        // no part, so a gauge's step is per tick, not per second.
        double v = (r.drift + r.drift) * x - r.drift + pull + s.values[i];
        // The limits may be given in either order: min 10 and max 0 still mean 0..10.
        const double lo = r.min < r.max ? r.min : r.max;
        const double hi = r.min < r.max ? r.max : r.min;
        if (v < lo) v = lo;
        if (v > hi) v = hi;
        s.values[i] = v;
    }
}

// The words a value must occupy, by plain bit manipulation.
std::vector<std::uint16_t> reference_words(const SimRegisterDef& r, double v) {
    if (r.is_counter) {
        std::uint64_t n = 0;
        // The limit is 2^64. Converting a double that large to a 64-bit integer is undefined, so
        // it is caught before the cast. NaN fails both comparisons and leaves 0.
        if (v >= 18446744073709551616.0) n = ~std::uint64_t{0};
        else if (v > 0) n = (std::uint64_t)v;
        return {(std::uint16_t)(n >> 48), (std::uint16_t)(n >> 32), (std::uint16_t)(n >> 16), (std::uint16_t)n};
    }
    // Narrowing to single precision happens only on the way to the registers; the simulation's own
    // value keeps its full double precision.
    float f = (float)v;
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return {(std::uint16_t)(bits >> 16), (std::uint16_t)bits};
}

using test::counter;
using test::gauge;

SimDeviceProfile profile_of(std::uint16_t base, std::vector<SimRegisterDef> defs) {
    SimDeviceProfile p;
    p.id = "test";
    p.base_address = base;
    p.registers = std::move(defs);
    return p;
}

// Address of the locked gauge of every_kind_of_definition().
std::size_t locked_at_of(const SimDeviceProfile& p) { return p.base_address + 2 * 10 + 4; }

// Comparing bits is stricter than ==, which takes 0.0 and -0.0 for equal.
std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }

// ---- generator ---------------------------------------------------------------------

TEST(SimulatorRng, StepsFromTheSeedThroughTheKnownStates) {
    static_assert(xorshift32(0xDEADBEEF) == 0x477D20B7);
    std::uint32_t state = kRngSeed;
    // The list begins with the seed itself, so four draws leave five states.
    std::vector<std::uint32_t> states{state};
    std::vector<double> draws;
    for (int i = 0; i < 4; ++i) {
        draws.push_back(draw_unit(state));
        states.push_back(state);
    }
    EXPECT_EQ(states, (std::vector<std::uint32_t>{0xDEADBEEF, 0x477D20B7, 0x8E1D9142, 0xBA8C2458, 0xFEE0503B}));
    // The first draw comes from the state after the seed: draw_unit steps first and then scales
    // the new state.
    EXPECT_DOUBLE_EQ(draws[0], 0x477D20B7 / 4294967295.0);
    EXPECT_NEAR(draws[0], 0.27925, 5e-6);
}

// Zero has to be ruled out because xorshift maps it to itself: a generator started there would
// give 0 on each draw.
TEST(SimulatorRng, SeedsGiveSpreadStatesAndNeverZero) {
    static_assert(rng_state_for_seed(0) != rng_state_for_seed(1));
    std::set<std::uint32_t> states;
    for (std::uint64_t seed = 0; seed < 1000; ++seed) {
        const auto s = rng_state_for_seed(seed);
        EXPECT_NE(s, 0u) << "seed " << seed;
        states.insert(s);
    }
    EXPECT_EQ(states.size(), 1000u) << "neighbouring seeds share a state";
}

TEST(SimulatorEngine, FirstTickDrawsTwiceForTheModelThenOncePerDefinition) {
    Simulation sim(profile_of(0, {gauge("U", "V", 230, 200, 260, 1)}));
    // Constructing a simulation must not draw, or the whole sequence would be shifted.
    EXPECT_EQ(sim.rng_state, kRngSeed);
    sim.tick_values();
    // The gauge drew third, from the state after 0x8E1D9142.
    EXPECT_EQ(sim.rng_state, 0xBA8C2458u);
    // The gauge still stands at its start value, so the pull is 0 and only the random step counts:
    // the draw is about 0.7287, giving 230 + 1.4574 - 1 = 230.4574.
    EXPECT_DOUBLE_EQ(sim.values[0], 230.0 + 2.0 * (0xBA8C2458u / 4294967295.0) - 1.0);
}

// ---- a run against the reference ----------------------------------------------------

SimDeviceProfile every_kind_of_definition() {
    // The order is relied on elsewhere: locked_at_of counts ten gauges of two words and one
    // counter of four before the locked gauge (10 + 20 + 4 = 34), and the run test picks values by
    // index. A new definition belongs at the end, or those numbers have to change with it.
    return profile_of(10, {
                              gauge("I_L1", "A", 12.5, 0, 100, 0.2),
                              gauge("P_total", "W", 58000, 0, 120000, 50),
                              gauge("S_total", "VA", 60000, 0, 200000, 40),
                              gauge("Q_total", "var", -3000, -10000, 10000, 20),
                              gauge("U_L1", "V", 230.5, 200, 260, 0.3),
                              gauge("U_MV", "kV", 20.1, 19, 21, 0.01),
                              gauge("P_lower", "w", 500, 0, 1000, 1),
                              gauge("f", "Hz", 50, 49.5, 50.5, 0),     // still: keeps its start value exactly
                              gauge("T_oil", "°C", 150, 0, 100, 0.5),  // starts outside its range
                              gauge("Backwards", "", 5, 10, 0, 3),     // range given upside down
                              counter("E_import", 1000, 2.5),
                              gauge("U_locked", "V", 231, 200, 260, 5, /*locked=*/true),
                              counter("E_export", 1500, -1000),  // runs below zero
                              counter("E_idle", 77, 0),
                          });
}

TEST(SimulatorEngine, RunMatchesTheReferenceToTheLastBitAndLandsInTheRegisters) {
    const SimDeviceProfile profile = every_kind_of_definition();
    std::size_t span = 0;
    // Eleven gauges and three counters need 22 + 12 = 34 words. With the base of 10 the store gets
    // 44 registers, so the last counter ends exactly at the table's end.
    for (const auto& d : profile.registers) span += register_span(d);
    constexpr int kTicks = 1000;

    auto store = std::make_shared<SlaveState>(static_cast<std::uint16_t>(profile.base_address + span));
    Simulation sim(profile);
    RefState ref;
    for (const auto& d : profile.registers) ref.values.push_back(d.initial);
    const std::size_t locked_at = locked_at_of(profile);

    for (int tick = 1; tick <= kTicks; ++tick) {
        reference_tick(ref, profile);
        // A master scribbles over the locked gauge; the next write must restore it.
        store->write_one(static_cast<std::uint16_t>(locked_at), 0x1234);
        // tick_values changes only the values held in the simulation, and write_to_slave copies
        // them into the store. In the opposite order the registers would lag one tick behind the
        // reference.
        sim.tick_values();
        sim.write_to_slave(store);

        // Checked ahead of the values, so that a draw too many or too few is reported as such and
        // not as a puzzling difference in some gauge.
        ASSERT_EQ(sim.rng_state, ref.rng.x) << "draws consumed by tick " << tick;
        std::size_t address = profile.base_address;
        for (std::size_t i = 0; i < profile.registers.size(); ++i) {
            const auto& d = profile.registers[i];
            ASSERT_EQ(bits_of(sim.values[i]), bits_of(ref.values[i]))
                << d.name << " at tick " << tick << ": " << sim.values[i] << " vs " << ref.values[i];
            const auto words = reference_words(d, ref.values[i]);
            ASSERT_EQ(store->read_range(static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(words.size())),
                      words)
                << d.name << " registers at tick " << tick;
            // The address moves on by the reference's word count and not by register_span, so the
            // engine's layout is checked independently.
            address += words.size();
        }
    }

    // Properties that hold whatever the reference says.
    const auto& v = sim.values;
    // With drift 0 the gauge still uses up its draw, but step and pull are both 0.
    EXPECT_EQ(v[7], 50.0) << "a still gauge without load keeps its start value";
    EXPECT_LE(v[8], 100.0) << "an out-of-range start is clamped";
    EXPECT_GE(v[9], 0.0);
    EXPECT_LE(v[9], 10.0);
    EXPECT_EQ(v[11], 231.0) << "a locked gauge never moves";
    EXPECT_EQ(v[13], 77.0) << "a counter with rate 0 never moves";
    // At about -1000 per tick the counter goes from 1500 to roughly 500 and then -500, so it is
    // below zero from the second tick on.
    EXPECT_LT(v[12], 0.0);
    // The falling counter follows the locked gauge's two words, so it occupies registers 36 to 39.
    EXPECT_EQ(store->read_range(static_cast<std::uint16_t>(locked_at_of(profile) + 2), 4),
              (std::vector<std::uint16_t>{0, 0, 0, 0}))
        << "a counter below zero reads 0";
}

// Ticks `ticks` times, each on a thread of its own, and gives the values after each.
std::vector<std::vector<double>> ticked_on_fresh_threads(Simulation& sim, int ticks) {
    std::vector<std::vector<double>> seen;
    for (int i = 0; i < ticks; ++i) {
        // With a new thread for each tick, generator state kept per thread would start afresh
        // every time and the values would part from those of a single thread.
        on_fresh_thread([&] { sim.tick_values(); });
        seen.push_back(sim.values);
    }
    return seen;
}

TEST(SimulatorEngine, TheSameSeedGivesTheSameValuesWhicheverThreadTicks) {
    const SimDeviceProfile profile = every_kind_of_definition();
    constexpr int kTicks = 20;
    // On this thread, with draws of another generator taken here in between.
    Simulation here(profile, rng_state_for_seed(42));
    std::vector<std::vector<double>> on_this_thread;
    // A second generator drawn from between ticks: if the simulation shared hidden state with it,
    // these draws would shift the values.
    std::uint32_t unrelated = kRngSeed;
    for (int i = 0; i < kTicks; ++i) {
        (void)draw_unit(unrelated);
        here.tick_values();
        on_this_thread.push_back(here.values);
    }

    Simulation elsewhere(profile, rng_state_for_seed(42));
    // Compares the values after each of the 20 ticks, not only the last ones.
    EXPECT_EQ(ticked_on_fresh_threads(elsewhere, kTicks), on_this_thread);
    EXPECT_EQ(elsewhere.rng_state, here.rng_state);

    // Only the seed differs from the runs above, so equal values could only mean that it was
    // ignored.
    Simulation other_seed(profile, rng_state_for_seed(43));
    EXPECT_NE(ticked_on_fresh_threads(other_seed, kTicks), on_this_thread) << "the seed is not used";
}

TEST(SimulatorEngine, GaugesStayAroundTheirStartValueForDaysAndCountersFollowTheTickLength) {
    // A week of ticks: a plain random walk of step 50 would stray by about 30,000.
    Simulation sim(profile_of(0, {gauge("P", "W", 58000, 0, 1e6, 50), gauge("T", "", 150, 0, 100, 0.5),
                                  counter("E", 0, 2.0)}));
    // The 150 lies outside 0..100 and is still kept here: clamping happens in the first tick, not
    // at construction.
    EXPECT_EQ(sim.values, (std::vector<double>{58000, 150, 0})) << "start values are taken as given";
    // This affects only the counter, which now gains about 120 per tick (2 per second for 60
    // seconds, within 114 to 126).
    sim.seconds_per_tick = 60.0;
    double furthest = 0;
    for (int i = 0; i < 7 * 24 * 60; ++i) {
        sim.tick_values();
        furthest = std::max(furthest, std::abs(sim.values[0] - 58000));
        // At the bound of 100 the pull towards 150 is 2.5, more than the largest downward step of
        // 0.5, so each tick overshoots and is clamped to 100 again.
        ASSERT_EQ(sim.values[1], 100.0) << "an out-of-range start is clamped and stays at the bound";
    }
    // At a distance of 1000 the pull (5 %, so 50) cancels the largest step, which makes 1000 the
    // outer limit; 500 is a tighter bound. The run begins at the fixed default seed, so the result
    // does not vary between runs.
    EXPECT_LT(furthest, 500.0);
    // 2 per second within 5 %, over a week of 60-second ticks.
    EXPECT_NEAR(sim.values[2], 2.0 * 7 * 86400, 0.05 * 2.0 * 7 * 86400);
}

TEST(SimulatorEngine, EmptyProfileStillDrawsForTheModelAndWritesNothing) {
    auto store = std::make_shared<SlaveState>(4);
    // Nonzero contents, so that a stray write of zeros would be noticed.
    test::master_write(store, 0, std::vector<std::uint16_t>{1, 2, 3, 4});
    Simulation sim(profile_of(0, {}));
    for (int i = 0; i < 3; ++i) {
        sim.tick_values();
        sim.write_to_slave(store);
    }
    std::uint32_t six_draws = kRngSeed;
    // Three ticks with two model draws each make six steps from the seed, even though there is no
    // definition to use them.
    for (int i = 0; i < 6; ++i) six_draws = xorshift32(six_draws);
    EXPECT_EQ(sim.rng_state, six_draws);
    EXPECT_TRUE(sim.values.empty());
    EXPECT_EQ(store->read_range(0, 4), (std::vector<std::uint16_t>{1, 2, 3, 4}));
}

// ---- register layout ----------------------------------------------------------------

struct WordsCase {
    const char* what;
    bool is_counter;
    double value;
    std::vector<std::uint16_t> words;
};

TEST(SimulatorLayout, ValuesBecomeTheirWords) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The counter cases sit on the edges of the conversion. Just below 2^64 doubles are 2048
    // apart, so the largest one that still fits ends in 0xF800, and the next is 2^64 itself, which
    // saturates.
    const std::vector<WordsCase> cases{
        {"gauge 230.5", false, 230.5, {0x4366, 0x8000}},
        {"gauge -2", false, -2.0, {0xC000, 0x0000}},
        {"gauge rounds to single", false, 0.1, {0x3DCC, 0xCCCD}},
        {"gauge beyond float range", false, 1e39, {0x7F80, 0x0000}},
        {"counter 1234567.9 truncates", true, 1234567.9, {0x0000, 0x0000, 0x0012, 0xD687}},
        {"counter spans all words", true, 281483566841860.0, {0x0001, 0x0002, 0x0003, 0x0004}},
        {"counter just under 1", true, 0.999, {0, 0, 0, 0}},
        {"counter negative", true, -5.0, {0, 0, 0, 0}},
        {"counter NaN", true, nan, {0, 0, 0, 0}},
        {"counter largest below 2^64", true, 18446744073709549568.0, {0xFFFF, 0xFFFF, 0xFFFF, 0xF800}},
        {"counter 2^64 saturates", true, 18446744073709551616.0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {"counter huge saturates", true, 1e300, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint16_t> got;
        if (c.is_counter) {
            // A counter gives four words and a gauge two, so both are copied into a vector to be
            // compared with the same expectation.
            auto w = counter_words(c.value);
            got.assign(w.begin(), w.end());
        } else {
            auto w = gauge_words(c.value);
            got.assign(w.begin(), w.end());
        }
        EXPECT_EQ(got, c.words) << c.what;
    }
}

struct PlacementCase {
    const char* what;
    std::uint16_t base;
    // Valid addresses end at store_size - 1, so a store of 65535 has no register 65535.
    std::uint16_t store_size;
    const char* kinds;  // 'g' gauge, 'c' counter
    // Maps an address to its expected word. Addresses left out must keep the filler, and the map's
    // size is also the number of changes the first write has to report.
    std::map<std::size_t, std::uint16_t> written;
};

// Gauges hold 230.5 (0x4366 0x8000), counters 0x0001000200030004; untouched words keep 0xAAAA.
// Every written word differs from 0xAAAA, so a write counts them all as changed, and the
// same write again counts none (what the tick's log line reports).
TEST(SimulatorLayout, DefinitionsAreLaidOutFromTheBaseAndWordsPastTheEndAreSkipped) {
    // The two wrap cases guard 16-bit address arithmetic: a counter at 65533 would need 65533 to
    // 65536, and 65536 cut to 16 bits is 0. Its last two words, and the gauge after it, must be
    // dropped and not land at the start of the table.
    const std::vector<PlacementCase> cases{
        {"gauge, counter, gauge from 100", 100, 200, "gcg",
         {{100, 0x4366}, {101, 0x8000}, {102, 1}, {103, 2}, {104, 3}, {105, 4}, {106, 0x4366}, {107, 0x8000}}},
        {"base 98 on 100 registers", 98, 100, "gc", {{98, 0x4366}, {99, 0x8000}}},
        {"counter cut by the end", 97, 100, "c", {{97, 1}, {98, 2}, {99, 3}}},
        {"base 65535", 65535, 65535, "g", {}},
        {"no wrap past 65535 (gauges)", 65534, 65535, "gg", {{65534, 0x4366}}},
        {"no wrap past 65535 (counter)", 65533, 65535, "cg", {{65533, 1}, {65534, 2}}},
        {"empty profile", 0, 10, "", {}},
        {"empty store", 0, 0, "gc", {}},
    };
    for (const auto& c : cases) {
        std::vector<SimRegisterDef> defs;
        // Each letter becomes one definition, placed straight after the one before it; an empty
        // string gives an empty profile.
        for (const char* k = c.kinds; *k; ++k)
            defs.push_back(*k == 'c' ? counter("c", 281483566841860.0, 0) : gauge("g", "V", 230.5, 0, 1000, 0));
        Simulation sim(profile_of(c.base, std::move(defs)));
        auto store = std::make_shared<SlaveState>(c.store_size);
        // An empty store has nothing to fill, so the write is left out for it.
        if (c.store_size) test::master_write(store, 0, std::vector<std::uint16_t>(c.store_size, 0xAAAA));
        EXPECT_EQ(sim.write_to_slave(store), c.written.size()) << c.what;
        // The second write carries the same values, so it also shows that words skipped past the
        // end are not counted as changes.
        EXPECT_EQ(sim.write_to_slave(store), 0u) << c.what;
        auto words = store->read_range(0, c.store_size);
        for (std::size_t i = 0; i < words.size(); ++i) {
            auto it = c.written.find(i);
            const std::uint16_t expected = it == c.written.end() ? 0xAAAA : it->second;
            if (words[i] != expected) {
                ADD_FAILURE() << c.what << ": word " << i << " is " << words[i] << ", expected " << expected;
                // One wrong word per case is enough; a shifted layout in a store of 65535 words
                // could otherwise flood the log.
                break;
            }
        }
    }
}

}  // namespace
}  // namespace qv::modbus
