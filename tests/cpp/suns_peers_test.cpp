// SunSpec discovery against pymodbus serving an image laid out by the peer itself from
// data/suns/points.tsv, at base 40000 and 0, on unit 126 only.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/worker_pool.hpp"
#include "support/child_process.hpp"
#include "support/dispatch_helpers.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

const std::string kPeers = QV_PEERS_DIR;

// The child is held by pointer because ChildProcess can be neither copied nor moved, while this
// struct is returned by value. Destroying it also ends the peer process.
struct SunSpecPeer {
    std::unique_ptr<test::ChildProcess> child;
    std::uint16_t port = 0;
};

// Waits up to 15 s for the peer's "listening" line, which carries the port. ASSERT macros cannot
// be used in a function that returns a value, so a failure is only recorded and port stays 0;
// callers must check for that before they connect.
SunSpecPeer sunspec_peer(int base, int unit) {
    SunSpecPeer peer{std::make_unique<test::ChildProcess>(std::vector<std::string>{
                         "/usr/bin/python3", kPeers + "/pymodbus_suns_peer.py", std::to_string(base),
                         std::to_string(unit), "60"}),
                     0};
    auto line = peer.child->read_line(15s);
    unsigned port = 0;
    if (!line || std::sscanf(line->c_str(), "listening %u", &port) != 1)
        ADD_FAILURE() << "peer did not report its port: " << (line ? *line : "(no output)");
    peer.port = static_cast<std::uint16_t>(port);
    return peer;
}

// The result refers into model, so model must outlive it. An unknown name is recorded as a failure
// and yields a static empty value, whose reference stays valid after the return.
const Json& point(const Json& model, const std::string& name) {
    for (const auto& p : model.at("points"))
        if (p.at("name") == name) return p;
    static const Json missing;
    ADD_FAILURE() << "no point " << name;
    return missing;
}

// The dispatcher is built from the pool, state and sink, so it must be declared after them; it is
// then also destroyed before them.
struct SunSpecPeers : ::testing::Test {
    WorkerPool pool{2};
    AppState state;
    test::RecordingSink sink;
    Dispatcher dispatcher{pool, state, sink};
};

TEST_F(SunSpecPeers, DiscoversModelsAndDecodesPointsAtEitherBase) {
    struct Case {
        int base;
        std::string args;  // after host and port
    };
    // The peer serves unit 126 only. The first case names that unit, while the second names unit 1
    // and relies on try_units to reach 126. Each string also closes the JSON object opened in the
    // call below.
    const Case cases[] = {{40000, R"("unit_id": 126})"}, {0, R"("unit_id": 1, "try_units": true})"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("base " + std::to_string(c.base));
        auto peer = sunspec_peer(c.base, 126);
        ASSERT_NE(peer.port, 0);
        auto r = test::call(dispatcher, "sunspec_discover",
                            R"({"host": "127.0.0.1", "port": )" + std::to_string(peer.port) + ", " + c.args);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->at("base"), c.base);
        EXPECT_EQ(r->at("unit_id"), 126);
        const auto& models = r->at("models");
        // Fatal on a mismatch, because the checks below index models 0 to 2.
        ASSERT_EQ(models.size(), 3u);
        EXPECT_EQ(models[0].at("id"), 1);
        // The "SunS" marker fills two registers, so the first model starts at 40002 or at 2.
        EXPECT_EQ(models[0].at("address"), c.base + 2);
        EXPECT_EQ(models[0].at("length"), 66);
        EXPECT_EQ(point(models[0], "Mn").at("value"), "Peer Maker");
        EXPECT_EQ(point(models[0], "SN").at("value"), "P-0126");
        EXPECT_EQ(models[1].at("name"), "inverter_three_phase");
        EXPECT_DOUBLE_EQ(point(models[1], "A").at("value").get<double>(), 21.5);
        // The raw register and the scaled value are both reported: 215 x 0.1 = 21.5.
        EXPECT_EQ(point(models[1], "A").at("raw"), 215);
        EXPECT_EQ(point(models[1], "A").at("units"), "A");
        EXPECT_DOUBLE_EQ(point(models[1], "Hz").at("value").get<double>(), 49.98);
        EXPECT_EQ(point(models[1], "W").at("value"), 4321);
        // A point the device does not implement is still listed, with "n/a" in place of a number.
        EXPECT_EQ(point(models[1], "VA").at("value"), "n/a");
        EXPECT_EQ(point(models[1], "VA").at("implemented"), false);
        EXPECT_EQ(models[2].at("id"), 160);
        // Repeated blocks are numbered from 1, and each has its own values: DCW is 1900 in the
        // first and absent in the second.
        EXPECT_EQ(point(models[2], "module[1].IDStr").at("value"), "east");
        EXPECT_EQ(point(models[2], "module[1].DCW").at("value"), 1900);
        EXPECT_EQ(point(models[2], "module[2].IDStr").at("value"), "west");
        EXPECT_EQ(point(models[2], "module[2].DCW").at("value"), "n/a");
    }
}

TEST_F(SunSpecPeers, ADeviceWithoutTheMarkerIsNamedInWords) {
    auto peer = sunspec_peer(1000, 126);  // the image sits where nobody looks
    ASSERT_NE(peer.port, 0);
    // Taken after the peer is up, so the start of Python does not count towards the 5 s limit.
    const auto started = std::chrono::steady_clock::now();
    auto r = test::call(dispatcher, "sunspec_discover",
                        R"({"host": "127.0.0.1", "port": )" + std::to_string(peer.port) + R"(, "unit_id": 126})");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No SunSpec marker (\"SunS\") at offsets 40000, 0 or 50000 on unit 126");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace qv
