// Our TCP slave and libmodbus's own slave, both with 100 of each table, asked the same
// requests at every table edge and with every value the protocol forbids: each must
// answer the same (the same exception, or a normal reply of the same function and
// size), or both say nothing; where libmodbus strays from the protocol, as the protocol
// says. Values read need not agree: libmodbus's registers hold
// their address, ours what was written.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/edge_probes.hpp"
#include "support/raw_peer.hpp"
#include "support/slave_harness.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A reply's shape: its function byte, then the exception code or the byte count (or the
// echo's first byte), and its size; empty when nothing came.
Bytes shape_of_reply(test::RawPeer& peer) {
    // libmodbus waits out its response time-out (0.5 s) before an exception.
    const Bytes header = peer.receive(7, 1500ms);
    if (header.size() < 7) return {};
    const std::size_t length = (std::size_t{header[4]} << 8) | header[5];
    if (length < 2) return {0xEE};
    const Bytes pdu = peer.receive(length - 1, 2s);
    if (pdu.empty()) return {0xEE};
    return {pdu[0], pdu.size() > 1 ? pdu[1] : std::uint8_t{0}, static_cast<std::uint8_t>(pdu.size())};
}

Bytes mbap(std::uint16_t tid, const Bytes& pdu) {
    Bytes out = {static_cast<std::uint8_t>(tid >> 8), static_cast<std::uint8_t>(tid), 0, 0,
                 static_cast<std::uint8_t>((pdu.size() + 1) >> 8), static_cast<std::uint8_t>(pdu.size() + 1), 0xFF};
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

std::string hex_text(const Bytes& bytes) {
    if (bytes.empty()) return "nothing";
    std::string out;
    for (auto b : bytes) out += fmt::format("{:02X} ", b);
    return out;
}

TEST(SlaveMatchesLibmodbus, EveryEdgeAndForbiddenValueIsAnsweredAsLibmodbusAnswersIt) {
    test::ChildProcess reference({QV_LIBMODBUS_SLAVE_BIN, "100"});
    ASSERT_TRUE(reference.started());
    const auto listening = reference.read_line(10s);
    ASSERT_TRUE(listening && listening->starts_with("listening ")) << listening.value_or("nothing");
    const auto reference_port = static_cast<std::uint16_t>(std::stoi(listening->substr(10)));

    test::SlaveHarness h;
    const std::uint16_t ours_port = h.start(100);
    ASSERT_NE(ours_port, 0);

    int differ = 0;
    std::uint16_t tid = 1;
    for (const auto& probe : test::edge_probes()) {
        SCOPED_TRACE(probe.what);
        // A connection per probe: a slave that closes on one does not hide the next.
        test::RawPeer theirs, ours;
        ASSERT_TRUE(theirs.connect(reference_port));
        ASSERT_TRUE(ours.connect(ours_port));
        const Bytes frame = mbap(tid++, probe.pdu);
        ASSERT_TRUE(theirs.send(frame));
        ASSERT_TRUE(ours.send(frame));
        const Bytes theirs_answer = shape_of_reply(theirs);
        const Bytes want = probe.protocol_answer.empty() ? theirs_answer : probe.protocol_answer;
        const Bytes got = shape_of_reply(ours);
        EXPECT_EQ(got, want) << "libmodbus answers " << hex_text(theirs_answer) << ", ours " << hex_text(got);
        if (got != want) ++differ;
    }
    EXPECT_EQ(differ, 0);
    // The reference's own exit is not what is tested here.
    reference.close_stdin();
    (void)reference.wait(5s);
}

}  // namespace
}  // namespace qv
