/*
 * Decodes reply PDUs, which start at the function code and carry no transport framing. Each
 * decoder first calls head(), which settles empty, foreign, exception and too short replies; only
 * then does it read the fields and check the exact size where the format fixes one. The result is
 * the decoded value, the device's exception code, or an Undecodable with the reason. Byte counts
 * sent by the device are compared with the real size before the data they describe is read.
 */
#include "modbus/codec/function_replies.hpp"

#include <algorithm>
#include <optional>

#include "modbus/codec/bytes.hpp"

namespace qv::modbus {

using detail::get_u16;
using detail::text;

namespace {

// The checks every reply shares: its function (or its exception) and its least size.
// Nothing when the caller goes on to decode the body.
template <typename T>
std::optional<Decoded<T>> head(std::span<const std::uint8_t> pdu, std::uint8_t function, std::size_t least) {
    if (pdu.empty()) return Undecodable{"empty PDU"};
    // Tested before the least size, because an exception has only two bytes and many normal
    // replies need more. For function 3 its first byte is 0x83.
    if (pdu[0] == (function | fc::exception_bit)) {
        if (pdu.size() != 2) return Undecodable{text("exception response to function ", function, " has ", pdu.size(),
                                                     " PDU bytes, 2 expected")};
        if (pdu[1] == 0) return Undecodable{text("exception response to function ", function, " with code 0")};
        // Any nonzero code is passed on, including values the enumeration may not name.
        return static_cast<ExceptionCode>(pdu[1]);
    }
    if (pdu[0] != function) return Undecodable{text("response of function ", pdu[0], " to function ", function)};
    if (pdu.size() < least)
        return Undecodable{text("response to function ", function, " has ", pdu.size(), " PDU bytes, at least ", least,
                                " expected")};
    return std::nullopt;
}

Undecodable wrong_size(std::uint8_t function, std::size_t got, std::size_t want) {
    return {text("response to function ", function, " has ", got, " PDU bytes, ", want, " expected")};
}

// Does no bounds check: the caller must have made sure that 2 * count bytes follow p.
std::vector<std::uint16_t> words_of(const std::uint8_t* p, std::size_t count) {
    std::vector<std::uint16_t> words(count);
    for (std::size_t i = 0; i < count; ++i) words[i] = get_u16(p + 2 * i);
    return words;
}

// A byte count and the words after it, as in functions 3 and 23.
Decoded<std::vector<std::uint16_t>> counted_words(std::span<const std::uint8_t> pdu, std::uint8_t function) {
    if (auto early = head<std::vector<std::uint16_t>>(pdu, function, 2)) return std::move(*early);
    const std::size_t bc = pdu[1];
    if (bc % 2 != 0) return Undecodable{text("odd byte count ", bc, " in a register response")};
    // The byte count leaves out the function code and itself: a count of 4 needs a PDU of 6 bytes
    // and yields 2 words.
    if (pdu.size() != 2 + bc) return wrong_size(function, pdu.size(), 2 + bc);
    return words_of(pdu.data() + 2, bc / 2);
}

}  // namespace

Decoded<ExceptionStatus> decode_exception_status(std::span<const std::uint8_t> pdu) {
    if (auto early = head<ExceptionStatus>(pdu, fc::read_exception_status, 2)) return std::move(*early);
    if (pdu.size() != 2) return wrong_size(fc::read_exception_status, pdu.size(), 2);
    return ExceptionStatus{pdu[1]};
}

Decoded<DiagnosticsAnswer> decode_diagnostics(std::span<const std::uint8_t> pdu) {
    if (auto early = head<DiagnosticsAnswer>(pdu, fc::diagnostics, 3)) return std::move(*early);
    // The least size of 3 covers the sub-function word; whatever follows is kept as raw bytes,
    // possibly none.
    return DiagnosticsAnswer{get_u16(pdu.data() + 1), {pdu.begin() + 3, pdu.end()}};
}

Decoded<CommEventCounter> decode_comm_event_counter(std::span<const std::uint8_t> pdu) {
    if (auto early = head<CommEventCounter>(pdu, fc::get_comm_event_counter, 5)) return std::move(*early);
    if (pdu.size() != 5) return wrong_size(fc::get_comm_event_counter, pdu.size(), 5);
    return CommEventCounter{get_u16(pdu.data() + 1), get_u16(pdu.data() + 3)};
}

Decoded<CommEventLog> decode_comm_event_log(std::span<const std::uint8_t> pdu) {
    if (auto early = head<CommEventLog>(pdu, fc::get_comm_event_log, 8)) return std::move(*early);
    const std::size_t bc = pdu[1];
    // Three words come before the events and are included in the byte count, so 6 means no events
    // and 8 means two event bytes. Below 6, the third word would not be covered by the count.
    if (bc < 6) return Undecodable{text("byte count ", bc, " in an event log response, at least 6 expected")};
    if (pdu.size() != 2 + bc) return wrong_size(fc::get_comm_event_log, pdu.size(), 2 + bc);
    const std::uint8_t* p = pdu.data() + 2;
    return CommEventLog{get_u16(p), get_u16(p + 2), get_u16(p + 4), {p + 6, pdu.data() + pdu.size()}};
}

// Walks the groups one after another, each a length byte, a reference type and its words. One bad
// group rejects the whole reply, and a byte count of 0 gives an empty list.
Decoded<std::vector<std::vector<std::uint16_t>>> decode_read_file_record(std::span<const std::uint8_t> pdu) {
    using Groups = std::vector<std::vector<std::uint16_t>>;
    if (auto early = head<Groups>(pdu, fc::read_file_record, 2)) return std::move(*early);
    const std::size_t bc = pdu[1];
    if (pdu.size() != 2 + bc) return wrong_size(fc::read_file_record, pdu.size(), 2 + bc);
    Groups groups;
    for (std::size_t at = 2; at < pdu.size();) {
        // The length covers the reference type and the words but not itself, hence odd: 05 06 00
        // 01 00 02 has length 5, holds the words 1 and 2, and moves `at` on by 6.
        const std::size_t length = pdu[at];
        if (length < 1 || length % 2 == 0)
            return Undecodable{text("record group ", groups.size() + 1, " has length ", length, ", an odd number expected")};
        // Has to come before the reference type is read: with a length of at least 1, it proves
        // that byte and all the group's words lie inside the PDU.
        if (at + 1 + length > pdu.size())
            return Undecodable{text("record group ", groups.size() + 1, " runs past the end of the response")};
        if (pdu[at + 1] != 6)
            return Undecodable{text("record group ", groups.size() + 1, " has reference type ", pdu[at + 1], ", 6 expected")};
        groups.push_back(words_of(pdu.data() + at + 2, (length - 1) / 2));
        at += 1 + length;
    }
    return groups;
}

// For replies that repeat their request. A reply of the right function that differs in content or
// length is decoded as false, not as an error; an exception or a foreign function still ends in
// head().
Decoded<bool> decode_echo(std::span<const std::uint8_t> pdu, std::span<const std::uint8_t> request) {
    if (request.empty()) return Undecodable{"no request to compare the echo with"};
    if (auto early = head<bool>(pdu, request[0], 1)) return std::move(*early);
    return std::equal(pdu.begin(), pdu.end(), request.begin(), request.end());
}

Decoded<std::vector<std::uint16_t>> decode_read_write_registers(std::span<const std::uint8_t> pdu) {
    return counted_words(pdu, fc::read_write_multiple_registers);
}

Decoded<std::vector<std::uint16_t>> decode_fifo_queue(std::span<const std::uint8_t> pdu) {
    if (auto early = head<std::vector<std::uint16_t>>(pdu, fc::read_fifo_queue, 5)) return std::move(*early);
    const std::size_t bc = get_u16(pdu.data() + 1);
    const std::size_t count = get_u16(pdu.data() + 3);
    // Bounds the count before the size arithmetic and the copy; an empty queue, count 0, is
    // accepted and gives no words.
    if (count > 31) return Undecodable{text(count, " words in a FIFO queue, at most 31")};
    // Here the byte count is a word of its own and includes the two bytes of the queue count. Two
    // queued words give a byte count of 6 and a PDU of 9 bytes, and both must agree before the
    // words are read.
    if (bc != 2 + 2 * count)
        return Undecodable{text("FIFO byte count ", bc, " disagrees with its ", count, " words")};
    if (pdu.size() != 3 + bc) return wrong_size(fc::read_fifo_queue, pdu.size(), 3 + bc);
    return words_of(pdu.data() + 5, count);
}

}  // namespace qv::modbus
