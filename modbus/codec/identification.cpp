/*
 * Builds the requests that ask a device what it is, decodes the replies, and draws readable text
 * from a server id report. Both decoders pass the PDU through exception_of first; only a reply
 * with the expected function code goes on to have its counts and lengths checked. Decoded values
 * are copied out of the PDU, so they outlive the frame's bytes.
 */
#include "modbus/codec/identification.hpp"

#include "modbus/codec/bytes.hpp"

namespace qv::modbus {

using detail::hex2;
using detail::text;

namespace {

// An exception reply to `function`, when the PDU is one; checked before the shape.
std::variant<ExceptionCode, Undecodable, std::monostate> exception_of(std::span<const std::uint8_t> pdu,
                                                                      std::uint8_t function) {
    if (pdu.empty()) return Undecodable{"empty PDU"};
    // A device that refuses function 43 (0x2B) answers with 0xAB, followed by the exception code
    // alone.
    if (pdu[0] == (function | fc::exception_bit)) {
        if (pdu.size() != 2) return Undecodable{text("exception reply of ", pdu.size(), " bytes, not 2")};
        return static_cast<ExceptionCode>(pdu[1]);
    }
    if (pdu[0] != function) return Undecodable{text("function ", +pdu[0], " in reply to ", +function)};
    // The function code matches; the caller now checks the shape.
    return std::monostate{};
}

}  // namespace

Pdu read_device_identification_pdu(std::uint8_t read_code, std::uint8_t first_object) {
    return Pdu{fc::encapsulated_interface, mei_read_device_identification, read_code, first_object};
}

std::variant<DeviceIdentification, ExceptionCode, Undecodable> decode_device_identification(
    std::span<const std::uint8_t> pdu) {
    auto head = exception_of(pdu, fc::encapsulated_interface);
    if (auto* code = std::get_if<ExceptionCode>(&head)) return *code;
    if (auto* bad = std::get_if<Undecodable>(&head)) return std::move(*bad);

    // 2B 0E code conformity more next count, then count times: id length value.
    if (pdu.size() < 7) return Undecodable{text("identification reply of ", pdu.size(), " bytes, at least 7 expected")};
    if (pdu[1] != mei_read_device_identification) return Undecodable{text("MEI type ", hex2(pdu[1]), ", not 0x0E")};
    if (pdu[4] != 0x00 && pdu[4] != 0xFF) return Undecodable{text("more-follows byte ", hex2(pdu[4]))};

    DeviceIdentification id;
    id.read_code = pdu[2];
    id.conformity = pdu[3];
    id.more_follows = pdu[4] == 0xFF;
    id.next_object = pdu[5];
    const std::size_t count = pdu[6];
    std::size_t at = 7;
    for (std::size_t n = 0; n < count; ++n) {
        // `at` never passes the end of the PDU: it starts at 7, which the size check above
        // guarantees, and moves only over bytes already checked. The unsigned subtraction
        // therefore cannot wrap.
        if (pdu.size() - at < 2) return Undecodable{text("object ", n + 1, " of ", count, " missing")};
        const std::uint8_t object = pdu[at];
        const std::size_t length = pdu[at + 1];
        // For an object 00 03 41 42 43 at offset 7, the value starts at 9 and the next object at
        // 12.
        at += 2;
        if (pdu.size() - at < length) return Undecodable{text("object ", n + 1, " of ", count, " cut short")};
        id.objects.push_back({object, std::string(pdu.begin() + at, pdu.begin() + at + length)});
        at += length;
    }
    if (at != pdu.size()) return Undecodable{text(pdu.size() - at, " bytes after the last object")};
    return id;
}

Pdu report_server_id_pdu() { return Pdu{fc::report_server_id}; }

std::variant<ServerIdReport, ExceptionCode, Undecodable> decode_server_id_report(std::span<const std::uint8_t> pdu) {
    auto head = exception_of(pdu, fc::report_server_id);
    if (auto* code = std::get_if<ExceptionCode>(&head)) return *code;
    if (auto* bad = std::get_if<Undecodable>(&head)) return std::move(*bad);
    if (pdu.size() < 2) return Undecodable{"server id reply without a byte count"};
    const std::size_t count = pdu[1];
    if (count == 0) return Undecodable{"server id reply with a byte count of 0"};
    // The count must cover the rest of the PDU exactly: a count of 5 needs 7 bytes in all.
    if (pdu.size() != 2 + count)
        return Undecodable{text("server id reply of ", pdu.size() - 2, " bytes for a byte count of ", count)};
    return ServerIdReport{{pdu.begin() + 2, pdu.end()}};
}

std::string server_id_text(const ServerIdReport& report) {
    std::string out;
    std::string run;
    auto flush = [&] {
        // Bytes 41 00 50 4C 43 hold the runs "A" and "PLC"; only "PLC" is long enough to keep.
        if (run.size() >= 3) out += (out.empty() ? "" : " ") + run;
        run.clear();
    };
    for (std::uint8_t b : report.data) {
        if (b >= 0x20 && b < 0x7F)
            run += static_cast<char>(b);
        else
            flush();
    }
    // A run that reaches the end of the data has no unprintable byte after it to close it.
    flush();
    return out;
}

}  // namespace qv::modbus
