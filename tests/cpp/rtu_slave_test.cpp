// The slave on a serial line, driven byte by byte from the other side of a
// pseudo-terminal: what it answers, what it ignores (bad CRCs, undecodable requests,
// broadcasts it carries out silently), the silence before each answer, and its life
// cycle through the slave commands (one port, one user; slave_stop releases it).
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "modbus/codec/rtu_frame.hpp"
#include "modbus/serial/line_timing.hpp"
#include "modbus/serial/serial_port.hpp"
#include "support/edge_probes.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/raw_peer.hpp"
#include "support/slave_harness.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes frame(std::uint8_t unit, Bytes pdu) {
    const auto f = modbus::encode_rtu(unit, pdu);
    return Bytes(f.begin(), f.end());
}

std::string start_args(const std::string& port, int registers, int baud = 9600) {
    return R"({"serial_config": {"port_name": ")" + port + R"(", "baud_rate": )" + std::to_string(baud) +
           R"(, "data_bits": 8, "stop_bits": 1, "parity": "none"}, "register_count": )" + std::to_string(registers) + "}";
}

struct RtuSlave : ::testing::Test {
    test::PseudoTerminal master;  // the test's end plays the master
    test::SlaveHarness h;

    void start(int registers = 10, int baud = 9600) {
        ASSERT_TRUE(master.ok());
        auto r = h.cmd("slave_start_rtu", start_args(master.name(), registers, baud));
        ASSERT_TRUE(r) << r.error();
    }
    // Sends a request and collects what comes back within the limit.
    Bytes ask(const Bytes& request, std::size_t expect, std::chrono::milliseconds limit = 2s) {
        master.write(request);
        return master.read(limit, expect);
    }
};

struct ExchangeCase {
    const char* what;
    Bytes request;
    Bytes answer;         // empty: none may come
    const char* logged;   // "" when no slave-log entry may follow
};

TEST_F(RtuSlave, AnswersWhatItCanDecodeAndIgnoresTheRest) {
    start();
    ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": 3, "value": 4660})"));
    const Bytes read3 = frame(1, {0x03, 0x00, 0x03, 0x00, 0x01});
    Bytes bad_crc = read3;
    bad_crc.back() ^= 0x01;
    const ExchangeCase cases[] = {
        {"a read", read3, frame(1, {0x03, 0x02, 0x12, 0x34}), "Read holding registers 3..3"},
        {"another unit id", frame(247, {0x03, 0x00, 0x03, 0x00, 0x01}), {}, ""},
        {"a write out of range", frame(1, {0x06, 0x00, 0x0A, 0x00, 0x07}), frame(1, {0x86, 0x02}),
         "Write rejected: holding register 10 past the end (10)"},
        {"a quantity the protocol does not allow", frame(1, {0x03, 0x00, 0x00, 0x00, 0x00}), frame(1, {0x83, 0x03}), ""},
        {"a function this slave does not have, framed by the silence", frame(1, {0x41, 0x01, 0x02}),
         frame(1, {0xC1, 0x01}), ""},
        {"a function code with the exception bit", frame(1, {0x83, 0x00, 0x00, 0x00, 0x01}), frame(1, {0x83, 0x01}), ""},
        {"a bad CRC", bad_crc, {}, ""},
        // Whole frames with a bad value get exception 03, as over TCP.
        {"a single-coil value other than ON and OFF", frame(1, {0x05, 0x00, 0x00, 0x12, 0x34}), frame(1, {0x85, 0x03}), ""},
        {"a coil write whose byte count disagrees with its quantity", frame(1, {0x0F, 0x00, 0x00, 0x00, 0x08, 0x02, 0xFF, 0x00}),
         frame(1, {0x8F, 0x03}), ""},
        {"a register write whose byte count disagrees with its quantity", frame(1, {0x10, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x01}),
         frame(1, {0x90, 0x03}), ""},
        {"a request that cannot be decoded", frame(1, {0x06, 0x00, 0x01}), {}, ""},
    };
    std::size_t entries = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(c.request, c.answer.empty() ? SIZE_MAX : c.answer.size(), c.answer.empty() ? 200ms : 2s), c.answer);
        if (*c.logged) {
            ASSERT_TRUE(h.wait_logs(++entries));
            EXPECT_EQ(h.messages().back(), c.logged);
        }
    }
    // slave_stop returns once the server has ended, its last record queued behind all
    // the others: once that record is in, nothing else can come.
    ASSERT_TRUE(h.cmd("slave_stop"));
    ASSERT_TRUE(h.wait_logs(entries + 1));
    EXPECT_EQ(h.messages().back(), "Server stopped");
    EXPECT_EQ(h.logs().size(), entries + 1) << "nothing logged for what was not served";
}

// The answer PDU of our TCP slave to one request (unit 1), or nothing when it gives none.
Bytes tcp_answer(std::uint16_t port, std::uint16_t tid, const Bytes& pdu) {
    test::RawPeer peer;
    if (!peer.connect(port)) return {};
    Bytes frame = {static_cast<std::uint8_t>(tid >> 8), static_cast<std::uint8_t>(tid), 0, 0,
                   static_cast<std::uint8_t>((pdu.size() + 1) >> 8), static_cast<std::uint8_t>(pdu.size() + 1), 1};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    if (!peer.send(frame)) return {};
    const Bytes header = peer.receive(7, 1s);
    if (header.size() < 7) return {};
    const std::size_t length = (std::size_t{header[4]} << 8) | header[5];
    return length < 2 ? Bytes{} : peer.receive(length - 1, 2s);
}

// The edge and forbidden requests answered over the line as over TCP (whose answers
// are libmodbus's, slave_matches_libmodbus_test.cpp): the same PDU in each frame, and
// silence where TCP gives nothing. Both slaves start alike and take the writes alike.
TEST_F(RtuSlave, AnswersTheEdgeProbesWithTheTcpSlavesAnswers) {
    start(100, 115200);
    test::SlaveHarness tcp;
    const std::uint16_t port = tcp.start(100);
    ASSERT_NE(port, 0);
    std::uint16_t tid = 1;
    for (const auto& probe : test::edge_probes()) {
        SCOPED_TRACE(probe.what);
        const Bytes over_tcp = tcp_answer(port, tid++, probe.pdu);
        if (over_tcp.empty())
            EXPECT_TRUE(ask(frame(1, probe.pdu), SIZE_MAX, 200ms).empty());
        else
            EXPECT_EQ(ask(frame(1, probe.pdu), over_tcp.size() + 3), frame(1, over_tcp));
    }
}

TEST_F(RtuSlave, ABroadcastWriteIsCarriedOutAndNotAnswered) {
    start();
    EXPECT_TRUE(ask(frame(0, {0x06, 0x00, 0x02, 0x00, 0x2A}), SIZE_MAX, 200ms).empty());
    ASSERT_TRUE(h.wait_logs(1));
    EXPECT_EQ(h.messages(), std::vector<std::string>{"Write holding register 2 = 42"});
    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 2, "count": 1})"), Json::parse("[42]"));
    // A broadcast read means nothing: not served, not logged.
    EXPECT_TRUE(ask(frame(0, {0x03, 0x00, 0x00, 0x00, 0x01}), SIZE_MAX, 200ms).empty());
    EXPECT_EQ(h.logs().size(), 1u);
}

TEST_F(RtuSlave, ARequestInPiecesIsOneRequestAndTheAnswerWaitsForTheSilence) {
    start(10, 1200);  // 32 ms of silence at 1200 8N1
    const Bytes request = frame(1, {0x03, 0x00, 0x00, 0x00, 0x02});
    master.write(Bytes(request.begin(), request.begin() + 3));
    master.write(Bytes(request.begin() + 3, request.end()));
    const auto sent = Clock::now();
    EXPECT_EQ(master.read(2s, 9), frame(1, {0x03, 0x04, 0, 0, 0, 0}));
    EXPECT_GE(Clock::now() - sent, modbus::inter_frame_silence({"", 1200}));
}

TEST_F(RtuSlave, OnePortOneSlaveAndStopReleasesIt) {
    start(10);
    // The port is taken: a second start fails and the running slave goes on serving.
    auto again = h.cmd("slave_start_rtu", start_args(master.name(), 20));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Cannot open " + master.name() +
                                 ": Resource temporarily unavailable; another program is using the port");
    EXPECT_EQ(ask(frame(1, {0x03, 0x00, 0x09, 0x00, 0x01}), 7), frame(1, {0x03, 0x02, 0x00, 0x00}));

    // Stop and start at once on the same port: the new slave gets the port.
    ASSERT_TRUE(h.cmd("slave_stop"));
    ASSERT_TRUE(h.wait_message("Server stopped"));
    ASSERT_TRUE(h.cmd("slave_start_rtu", start_args(master.name(), 20)));
    EXPECT_EQ(ask(frame(1, {0x03, 0x00, 0x13, 0x00, 0x01}), 7), frame(1, {0x03, 0x02, 0x00, 0x00}))
        << "register 19 exists in the new table of 20";

    // A TCP start replaces the serial slave, which lets the port go.
    const auto port = h.start(5);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.wait_message("Server stopped", 2));
    EXPECT_TRUE(ask(frame(1, {0x03, 0x00, 0x00, 0x00, 0x01}), SIZE_MAX, 200ms).empty());
    asio::io_context io;
    EXPECT_TRUE(modbus::SerialPort::open({master.name()}, io.get_executor()).ok()) << "the port is free again";
}

TEST_F(RtuSlave, StartFailuresChangeNothing) {
    start(10);
    auto missing = h.cmd("slave_start_rtu", start_args("/nonexistent/ttyUSB5", 10));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Cannot open /nonexistent/ttyUSB5: No such file or directory");
    auto odd = h.cmd("slave_start_rtu", start_args(master.name(), 10, 31250));
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error(), "Unsupported baud rate 31250");
    EXPECT_EQ(ask(frame(1, {0x03, 0x00, 0x00, 0x00, 0x01}), 7), frame(1, {0x03, 0x02, 0x00, 0x00}));
}

TEST_F(RtuSlave, ALineThatGoesAwayStopsTheServer) {
    start();
    master.hang_up();
    ASSERT_TRUE(h.wait_message("Server stopped"));
    // The slave state still reads as running, as after a failed accept over TCP.
    EXPECT_TRUE(h.cmd("slave_read_registers", R"({"start": 0, "count": 1})"));
}

}  // namespace
}  // namespace qv
