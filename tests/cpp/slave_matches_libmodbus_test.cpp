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

Bytes u16(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

Bytes pdu_of(std::uint8_t function, std::initializer_list<Bytes> parts) {
    Bytes out = {function};
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

struct Probe {
    std::string what;
    Bytes pdu;
    // Where libmodbus 3.1.6 does not answer as the protocol says, the protocol's answer.
    Bytes protocol_answer = {};
};

// Reads and writes of every served function at the edges of a 100-entry table and of
// the protocol's quantity limits, and writes whose values or counts break its rules.
std::vector<Probe> probes() {
    std::vector<Probe> out;
    const struct {
        std::uint8_t fc;
        std::uint16_t max;
        const char* name;
    } reads[] = {{1, 2000, "coils"}, {2, 2000, "discrete"}, {3, 125, "holding"}, {4, 125, "input"}};
    for (const auto& r : reads) {
        const std::pair<std::uint16_t, std::uint16_t> spans[] = {
            {0, 1}, {99, 1}, {100, 1}, {0, 100}, {1, 100}, {0, 0}, {0, r.max}, {0, static_cast<std::uint16_t>(r.max + 1)},
            {65535, 1}, {65535, 2}, {50, 51}};
        for (const auto& [start, qty] : spans)
            out.push_back({std::string(r.name) + " " + std::to_string(start) + " x" + std::to_string(qty),
                           pdu_of(r.fc, {u16(start), u16(qty)})});
    }
    for (const std::uint16_t a : {0, 99, 100, 65535}) {
        out.push_back({"write coil " + std::to_string(a), pdu_of(5, {u16(a), u16(0xFF00)})});
        out.push_back({"write register " + std::to_string(a), pdu_of(6, {u16(a), u16(7)})});
    }
    for (const std::uint16_t v : {0x0000, 0xFF00, 0x1234, 0x00FF, 0xFFFF})
        out.push_back({"write coil value " + std::to_string(v), pdu_of(5, {u16(0), u16(v)})});
    const std::pair<std::uint16_t, std::uint16_t> multi[] = {{0, 1}, {99, 1}, {99, 2}, {0, 100}, {0, 123}, {0, 124}, {65535, 1}};
    for (const auto& [start, qty] : multi) {
        out.push_back({"write registers " + std::to_string(start) + " x" + std::to_string(qty),
                       pdu_of(16, {u16(start), u16(qty), {static_cast<std::uint8_t>(2 * qty)}, zeros(2 * qty)})});
        const std::uint16_t bits = qty * 8;
        if (bits <= 1968)
            out.push_back({"write coils " + std::to_string(start) + " x" + std::to_string(bits),
                           pdu_of(15, {u16(start), u16(bits), {static_cast<std::uint8_t>(qty)}, zeros(qty)})});
    }
    out.push_back({"write registers quantity 0", pdu_of(16, {u16(0), u16(0), {0}})});
    out.push_back({"write registers byte count 2 for 2", pdu_of(16, {u16(0), u16(2), {2}, zeros(2)})});
    out.push_back({"write registers byte count 6 for 2", pdu_of(16, {u16(0), u16(2), {6}, zeros(6)})});
    out.push_back({"write coils quantity 0", pdu_of(15, {u16(0), u16(0), {0}})});
    // libmodbus writes the 8 coils; a byte count that disagrees with the quantity is 03.
    out.push_back({"write coils byte count 2 for 8", pdu_of(15, {u16(0), u16(8), {2}, zeros(2)}), {0x8F, 0x03, 2}});
    out.push_back({"write coils byte count 1 for 10", pdu_of(15, {u16(0), u16(10), {1}, zeros(1)})});
    out.push_back({"write coils 1969", pdu_of(15, {u16(0), u16(1969), {247}, zeros(247)})});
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
    for (const auto& probe : probes()) {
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
