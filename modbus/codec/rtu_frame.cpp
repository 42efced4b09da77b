/*
 * Wraps PDUs for a serial line, checks the CRC of received frames, and works out from a frame's
 * first bytes how long it will be. The CRC functions share one table built at compile time.
 * RtuFramer asks the length functions for a size as bytes arrive and then confirms it with
 * crc_matches, so a length given here is a prediction, not proof that a frame is there.
 */
#include "modbus/codec/rtu_frame.hpp"

#include <array>


namespace qv::modbus {

namespace {

// Entry i is what eight single-bit CRC steps make of the byte i, so crc16 can take a byte per
// lookup. Entry 1, for example, comes out as 0xC0C1.
constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr auto kCrcTable = make_crc_table();

// Functions whose frames carry a byte count in their third byte: the frame is that
// count plus unit, function, count and CRC.
bool counted_reply(std::uint8_t f) {
    switch (f) {
        case fc::read_coils:
        case fc::read_discrete_inputs:
        case fc::read_holding_registers:
        case fc::read_input_registers:
        case fc::get_comm_event_log:
        case fc::report_server_id:
        case fc::read_file_record:
        case fc::write_file_record:
        case fc::read_write_multiple_registers:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    // The low byte of the running CRC, mixed with the input byte, picks the entry; the high byte
    // moves down. An empty span returns the initial 0xFFFF.
    for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFF]);
    return crc;
}

RtuAdu encode_rtu(std::uint8_t unit_id, std::span<const std::uint8_t> pdu) {
    // The upper bound also guarantees that all the push_back calls below fit the fixed capacity of
    // RtuAdu.
    if (pdu.empty() || pdu.size() > max_pdu_size) return {};
    RtuAdu out;
    out.push_back(unit_id);
    for (std::uint8_t b : pdu) out.push_back(b);
    // Taken before the CRC bytes are appended, so it covers the unit id and PDU alone.
    const std::uint16_t crc = crc16(out);
    out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    return out;
}

bool crc_matches(std::span<const std::uint8_t> frame) {
    // Without this the subtraction below would wrap for frames shorter than 2 bytes.
    if (frame.size() < min_rtu_size) return false;
    const std::size_t n = frame.size() - 2;
    const std::uint16_t crc = crc16(frame.first(n));
    return frame[n] == (crc & 0xFF) && frame[n + 1] == (crc >> 8);
}

std::optional<std::size_t> reply_frame_length(std::span<const std::uint8_t> head, bool* unknown) {
    *unknown = false;
    if (head.size() < 2) return std::nullopt;
    const std::uint8_t f = head[1];
    // Tested before the function rules, since an exception reply has the same short shape for each
    // function: unit, function, code and two CRC bytes.
    if (f & fc::exception_bit) return 5;
    if (counted_reply(f)) {
        if (head.size() < 3) return std::nullopt;
        // A reply with two registers has a count of 4 and is 9 bytes long. A count above 251 gives
        // more than max_rtu_size, which RtuFramer::next() refuses.
        return 5 + std::size_t{head[2]};
    }
    switch (f) {
        case fc::write_single_coil:
        case fc::write_single_register:
        // Assumes one data register after the sub-function. A longer diagnostics frame fails its
        // CRC at 8 bytes and is left for the silence to end.
        case fc::diagnostics:
        case fc::get_comm_event_counter:
        case fc::write_multiple_coils:
        case fc::write_multiple_registers:
            return 8;
        case fc::read_exception_status:
            return 5;
        case fc::mask_write_register:
            return 10;
        default:
            *unknown = true;
            return std::nullopt;
    }
}

std::optional<std::size_t> request_frame_length(std::span<const std::uint8_t> head, bool* unknown) {
    *unknown = false;
    if (head.size() < 2) return std::nullopt;
    const std::uint8_t f = head[1];
    // A byte count at `at` in front of that many bytes and the CRC.
    auto counted = [&](std::size_t at) -> std::optional<std::size_t> {
        if (head.size() <= at) return std::nullopt;
        // Bytes up to and including the count, the counted data, then the CRC. Writing two
        // registers has its count of 4 at index 6: 6 + 1 + 4 + 2 = 13.
        return at + 1 + std::size_t{head[at]} + 2;
    };
    switch (f) {
        case fc::read_coils:
        case fc::read_discrete_inputs:
        case fc::read_holding_registers:
        case fc::read_input_registers:
        case fc::write_single_coil:
        case fc::write_single_register:
        case fc::diagnostics:
            return 8;
        case fc::read_exception_status:
        case fc::get_comm_event_counter:
        case fc::get_comm_event_log:
        case fc::report_server_id:
            return 4;
        case fc::write_multiple_coils:
        case fc::write_multiple_registers:
            return counted(6);
        case fc::read_file_record:
        case fc::write_file_record:
            return counted(2);
        case fc::mask_write_register:
            return 10;
        case fc::read_write_multiple_registers:
            // Unit, function and four 16-bit fields come before the count, which puts it at index
            // 10.
            return counted(10);
        case fc::read_fifo_queue:
            return 6;
        default:
            *unknown = true;
            return std::nullopt;
    }
}

}  // namespace qv::modbus
