// Finding a device's line settings: the order settings are tried in, a device that
// answers at one baud rate only (a peer that owns its pseudo-terminal and reads back the
// rate our side set), an exception answer, silence everywhere, and ports that cannot be
// opened.
#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/worker_pool.hpp"
#include "modbus/serial/auto_detect.hpp"
#include "modbus/serial/serial_port.hpp"
#include "support/child_process.hpp"
#include "support/dispatch_helpers.hpp"
#include "support/master_session.hpp"
#include "support/pseudo_terminal.hpp"

namespace qv::modbus {
namespace {

using namespace std::chrono_literals;
using Detected = Result<std::optional<SerialConfig>>;

// Checks the list of line settings that detection walks through, then runs detection against
// simulated devices on pseudo-terminals. One kind of device is a Python child process that answers
// at a single baud rate and reports the requests it saw. The other is a terminal whose bytes the
// test reads and writes itself. The fixture's detect runs the coroutine on a worker pool and
// blocks until it ends, so a test that plays the device must start detect on another thread.
TEST(DetectionOrder, EveryUsualSettingOnceMostCommonFirst) {
    const auto order = detection_order();
    // Eight baud rates, three parities and two stop-bit counts make 48. With the check for repeats
    // and the loop over all combinations below, this fixes the exact set.
    ASSERT_EQ(order.size(), 48u);
    std::set<std::tuple<std::uint32_t, Parity, int>> seen;
    for (const auto& c : order) {
        EXPECT_EQ(c.data_bits, 8);
        EXPECT_TRUE(seen.emplace(c.baud_rate, c.parity, c.stop_bits).second) << short_text(c) << " twice";
    }
    for (std::uint32_t b : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        for (Parity p : {Parity::None, Parity::Even, Parity::Odd})
            for (int s : {1, 2}) EXPECT_TRUE(seen.count({b, p, s})) << b << " " << to_text(p) << " " << s;

    std::vector<std::string> first;
    for (std::size_t i = 0; i < 4; ++i) first.push_back(short_text(order[i]));
    EXPECT_EQ(first, (std::vector<std::string>{"9600 8N1", "19200 8N1", "9600 8E1", "19200 8E1"}));

    // Bounded: the whole search, every try waiting its full limit.
    std::chrono::milliseconds total{0};
    for (const auto& c : order) total += try_limit(c);
    EXPECT_LT(total, 15s);
    // Slower lines need a longer wait: a character of 11 bits takes about 9 ms at 1200 baud and
    // one of 10 bits under 0.1 ms at 115200.
    EXPECT_GT(try_limit(SerialConfig{"", 1200, 8, 1, Parity::Even}), try_limit(SerialConfig{"", 115200}));
}

// tests/peers/rtu_baud_peer.py: answers unit `unit` only at `baud`, and reports every try.
class BaudPeer {
public:
    // Starts the child and waits for its first line, "port " and the terminal's name. A
    // constructor cannot end the test, so on failure the port stays empty and the tests check that
    // before going on.
    BaudPeer(unsigned baud, unsigned unit)
        : child_({"/usr/bin/python3", std::string(QV_PEERS_DIR) + "/rtu_baud_peer.py", std::to_string(baud),
                  std::to_string(unit), "60"}) {
        auto line = child_.read_line(10s);
        if (!line || !line->starts_with("port ")) {
            ADD_FAILURE() << "baud peer did not start: " << (line ? *line : "(no output)");
            return;
        }
        port_ = line->substr(5);
    }
    const std::string& port() const { return port_; }
    // The baud rates of the requests it received, in order.
    std::vector<unsigned> tries(std::size_t expected) {
        std::vector<unsigned> out;
        // Lines of another form are skipped, and two seconds without a line end the wait. A short
        // list then fails the caller's comparison, but tries beyond the expected number are not
        // looked for.
        while (out.size() < expected) {
            auto line = child_.read_line(2s);
            if (!line) break;
            unsigned b = 0;
            if (std::sscanf(line->c_str(), "try %u", &b) == 1) out.push_back(b);
        }
        return out;
    }

private:
    test::ChildProcess child_;
    std::string port_;
};

struct AutoDetect : ::testing::Test {
    WorkerPool pool{2};
    // The answer has three layers: an empty outer optional means the task gave no result within 30
    // seconds, an error in the Result means detection could not run, and an empty inner optional
    // means that no setting got an answer.
    std::optional<Detected> detect(std::string port, std::uint8_t unit, DetectPlan plan) {
        // In an optional: what a spawned task yields must have an empty state.
        auto task = [](std::string p, std::uint8_t u, DetectPlan pl) -> Task<std::optional<Detected>> {
            // Made first and awaited by name: README "g++ 12 and coroutines".
            auto detecting = auto_detect(std::move(p), u, std::move(pl));
            co_return co_await std::move(detecting);
        };
        // The task takes its arguments by value, so they live in the coroutine's own frame while a
        // worker thread runs it.
        auto r = test::run_task(pool.executor(), task(std::move(port), unit, std::move(plan)), 30s);
        if (!r) return std::nullopt;
        return std::move(*r);
    }
    static DetectPlan plan(std::vector<std::uint32_t> bauds, std::chrono::milliseconds per_try = 150ms) {
        DetectPlan p;
        // Drops the plan's own candidates, so only the given rates are tried and a test ends soon.
        // The port name stays empty here, as detect passes it separately.
        p.candidates.clear();
        for (auto b : bauds) p.candidates.push_back(SerialConfig{"", b});
        p.per_try = per_try;
        return p;
    }
};

TEST_F(AutoDetect, TheCommandFindsADeviceThatAnswersOnlyAt19200) {
    BaudPeer peer(19200, 1);
    ASSERT_FALSE(peer.port().empty());
    AppState state;
    test::RecordingSink sink;
    Dispatcher d(pool, state, sink);
    auto r = test::call(d, "auto_detect_rtu", R"({"port_name": ")" + peer.port() + R"(", "unit_id": 1})", 30s);
    ASSERT_TRUE(r) << r.error();
    // The reply holds the line settings without the port name, which the caller already gave.
    EXPECT_EQ(r->dump(), R"({"baud_rate":19200,"data_bits":8,"stop_bits":1,"parity":"none"})");
    EXPECT_EQ(peer.tries(2), (std::vector<unsigned>{9600, 19200})) << "the most common setting first, then the next";
}

TEST_F(AutoDetect, AnswersNothingWhenNoSettingGetsAnAnswer) {
    {
        BaudPeer peer(4800, 1);  // at a rate that is not tried
        ASSERT_FALSE(peer.port().empty());
        auto r = detect(peer.port(), 1, plan({9600, 19200, 38400}));
        ASSERT_TRUE(r && r->ok()) << (r ? r->error() : "no result");
        EXPECT_FALSE(r->value().has_value());
        EXPECT_EQ(peer.tries(3), (std::vector<unsigned>{9600, 19200, 38400}));
    }
    {
        BaudPeer peer(19200, 2);  // the right rate, another unit
        ASSERT_FALSE(peer.port().empty());
        // The peer logs the request although it stays silent, so the check on tries shows that the
        // rate was right and only the unit was wrong.
        auto r = detect(peer.port(), 1, plan({19200}));
        ASSERT_TRUE(r && r->ok());
        EXPECT_FALSE(r->value().has_value());
        EXPECT_EQ(peer.tries(1), std::vector<unsigned>{19200});
    }
}

TEST_F(AutoDetect, AnExceptionAnswerMeansTheDeviceIsThere) {
    test::PseudoTerminal device;
    ASSERT_TRUE(device.ok());
    // Detection blocks, so it runs on its own thread while this one plays the device. The two
    // seconds per try leave time to answer before the next rate. If an assertion below ends the
    // test early, the future's destructor still waits for detect, and the terminal outlives it.
    auto result = std::async(std::launch::async, [&] { return detect(device.name(), 5, plan({9600, 19200}, 2s)); });
    const auto request = device.read(5s, 8);
    // The last two bytes are the CRC of the six before it, low byte first.
    ASSERT_EQ(request, (std::vector<std::uint8_t>{5, 3, 0, 0, 0, 1, 0x85, 0x8E}));  // holding register 0 of unit 5
    // 0x83 is function 3 with the top bit set, which marks an exception.
    device.write({5, 0x83, 0x02, 0x81, 0x30});  // Illegal Data Address: no register 0 there
    auto r = result.get();
    ASSERT_TRUE(r && r->ok());
    ASSERT_TRUE(r->value().has_value());
    EXPECT_EQ(short_text(*r->value()), "9600 8N1");
    // The candidates were built without a port name, so the result must have been given the one
    // that was searched.
    EXPECT_EQ(r->value()->port_name, device.name());
}

TEST_F(AutoDetect, APortThatCannotBeOpenedOrTheBroadcastUnitIsAnErrorNotANull) {
    auto missing = detect("/nonexistent/ttyUSB3", 1, plan({9600}));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->error(), "Cannot open /nonexistent/ttyUSB3: No such file or directory");
    // The path does not exist either, yet the message is about the unit, so the unit is checked
    // before the port is opened.
    auto broadcast = detect("/nonexistent/ttyUSB3", 0, plan({9600}));
    ASSERT_TRUE(broadcast);
    EXPECT_EQ(broadcast->error(), "Unit id 0 is the broadcast address: no device answers it");

    test::PseudoTerminal device;
    ASSERT_TRUE(device.ok());
    asio::io_context io;
    // The holder keeps the port open until the test ends, which makes the second open fail. Its
    // io_context is never run, since no data is exchanged.
    auto holder = SerialPort::open({device.name()}, io.get_executor());
    ASSERT_TRUE(holder.ok());
    auto busy = detect(device.name(), 1, plan({9600}));
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->error(),
              "Cannot open " + device.name() + ": Resource temporarily unavailable; another program is "
              "using the port");
}

}  // namespace
}  // namespace qv::modbus
