// SunSpec decoding (words in, points out) and the model walk over a register image held
// in memory: scale factors from the same words, unimplemented values per type, model 160's
// modules expanded, the marker found off by one and on another unit.
#include <map>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/scan/suns_discovery.hpp"
#include "support/master_session.hpp"

namespace qv {
namespace {

using sunspec::DecodedModel;
using sunspec::DecodedPoint;

// Packs two characters into each register, the first in the high byte: "SN" becomes 0x534E. The
// bytes are or-ed in, so the registers must still be zero; an odd last character leaves a zero low
// byte. The cast to unsigned char keeps a byte above 0x7F from spreading its sign into the high
// bits.
void put_text(std::vector<std::uint16_t>& w, std::size_t at, const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        w[at + i / 2] |= static_cast<std::uint16_t>(static_cast<unsigned char>(s[i]) << (i % 2 ? 0 : 8));
}

std::vector<std::uint16_t> common_model() {
    std::vector<std::uint16_t> w(68, 0);
    w[0] = 1;
    // The length leaves out the two header words, so 66 goes with an image of 68. The indexes
    // count from the model's first word, the id.
    w[1] = 66;
    put_text(w, 2, "Acme Solar");
    put_text(w, 18, "AX-10");
    put_text(w, 42, "1.4.2");
    put_text(w, 50, "SN0042");
    w[66] = 1;
    return w;
}

// Model 103 with A = 123 and A_SF = -1, Hz = 5002 and Hz_SF = -2, W unimplemented, V_SF
// unimplemented, WH = 70000 (acc32) with WH_SF = 3.
std::vector<std::uint16_t> inverter_model() {
    std::vector<std::uint16_t> w(52, 0);
    w[0] = 103;
    w[1] = 50;
    w[2] = 123;
    // 0xFFFF is -1 as a signed word, so A is 123 / 10 = 12.3.
    w[6] = 0xFFFF;
    w[10] = 2301;
    // 0x8000 marks a signed word, a scale factor included, as not implemented. This one is V_SF,
    // so PhVphA gets no value although its own word, 2301, is a normal reading.
    w[13] = 0x8000;
    w[14] = 0x8000;
    w[15] = 0;
    w[16] = 5002;
    w[17] = static_cast<std::uint16_t>(-2);
    // The high word comes first: 1 * 65536 + 4464 = 70000.
    w[24] = 1;
    w[25] = 70000 - 65536;
    w[26] = 3;
    w[38] = 4;
    // Marks all the event words as not implemented; the two lines after the loop then clear Evt1
    // again. They must come second, to leave a real 0 beside an Evt2 of 0xFFFFFFFF.
    for (int i = 40; i < 52; ++i) w[i] = 0xFFFF;
    w[40] = 0;
    w[41] = 0;
    return w;
}

// Model 160 with two modules, DCW_SF = 1: module 1 at 350 (3500 W), module 2 at 0xFFFF.
std::vector<std::uint16_t> mppt_model() {
    // Two header words, 8 fixed ones and two modules of 20 make 50; the length in w[1] is 48,
    // without the header. Module 1 begins at w[10] and module 2 at w[30].
    std::vector<std::uint16_t> w(50, 0);
    w[0] = 160;
    w[1] = 48;
    w[2] = static_cast<std::uint16_t>(-2);  // DCA_SF
    w[3] = 0;                                // DCV_SF
    w[4] = 1;                                // DCW_SF
    w[5] = 0;
    w[8] = 2;  // N
    w[10] = 1;
    put_text(w, 11, "string A");
    w[19] = 812;
    w[20] = 430;
    w[21] = 350;
    w[30] = 2;
    put_text(w, 31, "string B");
    w[39] = 0xFFFF;
    w[40] = 425;
    w[41] = 0xFFFF;
    return w;
}

// The reference points into the model, so the model must outlive it. A missing name records a
// failure and gives a static empty point, which is still there after the return.
const DecodedPoint& point(const DecodedModel& m, const std::string& name) {
    for (const auto& p : m.points)
        if (p.name == name) return p;
    static DecodedPoint missing;
    ADD_FAILURE() << "no point " << name << " in model " << m.id;
    return missing;
}

TEST(SunSpecDecode, PointsCarryTheirScaleFactorsAndNameWhatIsNotImplemented) {
    const auto inverter = sunspec::decode_model(40070, inverter_model());
    EXPECT_EQ(inverter.name, "inverter_three_phase");
    EXPECT_EQ(inverter.length, 50);
    struct Case {
        const char* name;
        bool implemented;
        double value;
        double raw;
    };
    // For a point that is not implemented the value column is not compared, but raw is: W still
    // gives -32768 and Evt2 4294967295.
    const Case cases[] = {
        {"A", true, 12.3, 123},        {"AphA", true, 0, 0},  // 0 is a current, not "not implemented"
        {"Hz", true, 50.02, 5002},     {"W", false, 0, -32768},
        {"PhVphA", false, 0, 2301},    // its scale factor is unimplemented
        {"WH", true, 70000e3, 70000},  {"St", true, 4, 4},
        {"Evt1", true, 0, 0},          {"Evt2", false, 0, 4294967295.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& p = point(inverter, c.name);
        EXPECT_EQ(p.implemented, c.implemented);
        ASSERT_TRUE(p.raw);
        EXPECT_DOUBLE_EQ(*p.raw, c.raw);
        if (c.implemented) {
            ASSERT_TRUE(p.number);
            // The tolerance grows with the value, as the rounding of a double does: 0.07 for the
            // 70000e3 of WH, and 1e-9 for values up to 1.
            EXPECT_NEAR(*p.number, c.value, 1e-9 * std::max(1.0, c.value));
        } else {
            EXPECT_FALSE(p.number);
        }
    }
    EXPECT_EQ(point(inverter, "A").sf_point, "A_SF");
    EXPECT_EQ(point(inverter, "A").sf, -1);

    const auto common = sunspec::decode_model(40002, common_model());
    EXPECT_EQ(*point(common, "Mn").text, "Acme Solar");
    EXPECT_EQ(*point(common, "SN").text, "SN0042");
    EXPECT_FALSE(point(common, "Opt").implemented);  // all zeros
    EXPECT_EQ(point(common, "Mn").offset, 2);
}

TEST(SunSpecDecode, RepeatingModulesAreExpandedWithTheFixedPartsScaleFactors) {
    const auto mppt = sunspec::decode_model(40124, mppt_model());
    EXPECT_EQ(point(mppt, "module[1].IDStr").text, "string A");
    EXPECT_NEAR(*point(mppt, "module[1].DCA").number, 8.12, 1e-9);
    // 350 with DCW_SF = 1 is 350 * 10. The factor stands once, at w[4] in the fixed part, and
    // serves both modules.
    EXPECT_EQ(*point(mppt, "module[1].DCW").number, 3500);
    EXPECT_EQ(point(mppt, "module[1].DCW").offset, 21);
    EXPECT_EQ(point(mppt, "module[2].IDStr").text, "string B");
    EXPECT_EQ(*point(mppt, "module[2].DCV").number, 425);
    EXPECT_FALSE(point(mppt, "module[2].DCW").implemented);
    EXPECT_FALSE(point(mppt, "module[2].DCA").implemented);
    for (const auto& p : mppt.points) EXPECT_EQ(p.name.find("module[3]"), std::string::npos) << p.name;

    // A model we do not know keeps its place in the chain, without points.
    const auto unknown = sunspec::decode_model(100, std::vector<std::uint16_t>{64999, 2, 7, 7});
    EXPECT_EQ(unknown.name, "unknown");
    EXPECT_TRUE(unknown.points.empty());
}

// Registers of one or more units, answering as a device would: words where the image has
// them, exception 02 past them, and silence for a unit it does not serve.
class ImageSource final : public sunspec::RegisterSource {
public:
    std::map<std::uint8_t, std::map<std::uint16_t, std::uint16_t>> units;
    unsigned reads = 0;

    void place(std::uint8_t unit, std::uint16_t at, const std::vector<std::uint16_t>& words) {
        for (std::size_t i = 0; i < words.size(); ++i) units[unit][static_cast<std::uint16_t>(at + i)] = words[i];
    }

    Task<sunspec::ReadOutcome> read(std::uint8_t unit, std::uint16_t address, std::uint16_t count) override {
        ++reads;
        sunspec::ReadOutcome out;
        const auto u = units.find(unit);
        if (u == units.end()) co_return out;  // silent
        // The counter is wider than an address, so a read whose last word is at 65535 comes to an
        // end; a 16-bit counter would wrap to 0 and never reach 65536.
        for (unsigned a = address; a < address + count; ++a) {
            const auto w = u->second.find(static_cast<std::uint16_t>(a));
            if (w == u->second.end()) {
                out.kind = sunspec::ReadOutcome::Kind::refused;
                // A refused read carries no words, not even those found before the gap, since an
                // exception answers the whole request.
                out.words.clear();
                co_return out;
            }
            out.words.push_back(w->second);
        }
        out.kind = sunspec::ReadOutcome::Kind::words;
        co_return out;
    }
};

// run_task wants a value it can make empty.
Task<std::optional<Result<sunspec::Found>>> discovering(ImageSource& source, std::vector<std::uint8_t> units) {
    auto finding = sunspec::discover(source, std::move(units));
    auto found = co_await std::move(finding);
    co_return std::optional<Result<sunspec::Found>>(std::move(found));
}

std::optional<Result<sunspec::Found>> discover_in(ImageSource& source, std::vector<std::uint8_t> units) {
    asio::io_context io;
    // Keeps io.run() on the other thread from returning before the task is handed over.
    auto work = asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });
    auto found = test::run_task(io.get_executor(), discovering(source, std::move(units)));
    // The guard must go before the join: while it holds, run() does not return and join would wait
    // for ever.
    work.reset();
    runner.join();
    return found ? std::move(*found) : std::nullopt;
}

// The marker, models of 68, 52 and 50 words, then the end of the chain: id 0xFFFF with length 0.
// From base 40000 the models start at 40002, 40070 and 40122.
std::vector<std::uint16_t> device_image() {
    std::vector<std::uint16_t> image{sunspec::kMarkerHigh, sunspec::kMarkerLow};
    for (const auto& m : {common_model(), inverter_model(), mppt_model()}) image.insert(image.end(), m.begin(), m.end());
    image.push_back(0xFFFF);
    image.push_back(0);
    return image;
}

TEST(SunSpecWalk, FindsTheMarkerAndWalksTheChainToItsEnd) {
    struct Case {
        std::uint8_t served_unit;
        std::uint16_t base;
        std::uint8_t asked_unit;
        bool try_units;
    };
    // The second and third cases ask one unit while another serves, so they are found only by
    // trying more units. The third also has its marker one past 40000.
    const Case cases[] = {{1, 40000, 1, false}, {126, 0, 1, true}, {200, 40001, 7, true}, {1, 50000, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("unit " + std::to_string(c.served_unit) + " base " + std::to_string(c.base));
        ImageSource source;
        source.place(c.served_unit, c.base, device_image());
        auto found = discover_in(source, sunspec::candidate_units(c.asked_unit, c.try_units));
        ASSERT_TRUE(found);
        ASSERT_TRUE(found->ok()) << found->error();
        EXPECT_EQ((*found)->base, c.base);
        EXPECT_EQ((*found)->unit, c.served_unit);
        const auto& models = (*found)->models;
        ASSERT_EQ(models.size(), 3u);
        EXPECT_EQ(models[0].id, 1);
        EXPECT_EQ(models[0].address, c.base + 2);
        EXPECT_EQ(models[1].id, 103);
        EXPECT_EQ(models[1].address, c.base + 2 + 68);
        EXPECT_EQ(models[2].id, 160);
        EXPECT_EQ(*point(models[2], "module[1].DCW").number, 3500);
    }
}

TEST(SunSpecWalk, SaysWhatItTriedWhenNoMarkerIsFound) {
    ImageSource source;
    source.place(1, 0, {1, 2, 3, 4});
    auto found = discover_in(source, sunspec::candidate_units(1, true));
    ASSERT_TRUE(found);
    ASSERT_FALSE(found->ok());
    EXPECT_EQ(found->error(),
              "No SunSpec marker (\"SunS\") at offsets 40000, 0 or 50000 on units 1, 2, 126, 200, 240 "
              "(unit 240 does not answer)");
    // A silent unit costs one read, not one per offset.
    EXPECT_EQ(source.reads, 8u + 4u);
}

}  // namespace
}  // namespace qv
