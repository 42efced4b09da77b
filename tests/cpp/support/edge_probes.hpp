#pragma once
// Requests at every edge of a slave's tables of 100 entries and of the protocol's
// quantity limits, and writes whose values or counts break its rules: the probes that
// our slave must answer as libmodbus's does, over TCP and over a serial line alike.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qv::test {

using ProbeBytes = std::vector<std::uint8_t>;

inline ProbeBytes u16(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

inline ProbeBytes pdu_of(std::uint8_t function, std::initializer_list<ProbeBytes> parts) {
    ProbeBytes out = {function};
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline ProbeBytes zeros(std::size_t n) { return ProbeBytes(n, 0); }

struct Probe {
    std::string what;
    ProbeBytes pdu;
    // Where libmodbus 3.1.6 does not answer as the protocol says, the protocol's answer.
    ProbeBytes protocol_answer = {};
};

inline std::vector<Probe> edge_probes() {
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

}  // namespace qv::test
