#include "modbus/codec/request_codec.hpp"

#include <optional>

#include <fmt/format.h>

#include "modbus/codec/bytes.hpp"

namespace qv::modbus {

using detail::get_u16;
using detail::put_u16;

namespace {

template <std::size_t N>
Adu finish(FrameIds ids, const std::uint8_t (&pdu)[N]) {
    Adu adu(mbap_size + N);
    write_mbap(adu, ids, N);
    std::copy(pdu, pdu + N, adu.begin() + mbap_size);
    return adu;
}

std::optional<Undecodable> size_error(std::uint8_t function, std::size_t have, std::size_t want) {
    if (have < want) return Undecodable{fmt::format("truncated PDU for function {}: {} bytes, {} needed", function, have, want)};
    if (have > want) return Undecodable{fmt::format("oversized PDU for function {}: {} bytes, {} expected", function, have, want)};
    return std::nullopt;
}

Undecodable count_error(std::uint8_t function, unsigned byte_count, unsigned quantity) {
    return {fmt::format("byte count {} does not match quantity {} for function {}", byte_count, quantity, function)};
}

bool quantity_ok(std::uint16_t q, std::uint16_t max) { return q >= 1 && q <= max; }

// Write File Record: sub-requests of reference type, file, record, length and
// 2 x length data bytes must tile the byte count exactly.
bool file_records_tile(std::span<const std::uint8_t> body) {
    while (!body.empty()) {
        if (body.size() < 7) return false;
        const std::size_t len = 7 + 2 * std::size_t{get_u16(&body[5])};
        if (body.size() < len) return false;
        body = body.subspan(len);
    }
    return true;
}

}  // namespace

Adu encode_read_request(FrameIds ids, std::uint8_t function, std::uint16_t start, std::uint16_t quantity) {
    std::uint8_t pdu[5] = {function};
    put_u16(put_u16(pdu + 1, start), quantity);
    return finish(ids, pdu);
}

Adu encode_write_single_request(FrameIds ids, std::uint16_t address, std::uint16_t value) {
    std::uint8_t pdu[5] = {fc::write_single_register};
    put_u16(put_u16(pdu + 1, address), value);
    return finish(ids, pdu);
}

Adu encode_write_multiple_request(FrameIds ids, std::uint16_t start, std::span<const std::uint16_t> words) {
    if (words.size() > max_write_quantity) return {};
    const std::size_t pdu_size = 6 + 2 * words.size();
    Adu adu(mbap_size + pdu_size);
    write_mbap(adu, ids, pdu_size);
    std::uint8_t* p = adu.data() + mbap_size;
    *p++ = fc::write_multiple_registers;
    p = put_u16(put_u16(p, start), static_cast<std::uint16_t>(words.size()));
    *p++ = static_cast<std::uint8_t>(2 * words.size());
    for (std::uint16_t w : words) p = put_u16(p, w);
    return adu;
}

RequestPdu decode_request_pdu(std::span<const std::uint8_t> pdu) {
    if (pdu.empty()) return Undecodable{"empty PDU"};
    const std::uint8_t f = pdu[0];
    const std::size_t n = pdu.size();
    const std::uint8_t* p = pdu.data();
    auto exact = [&](std::size_t want) { return size_error(f, n, want); };
    auto other = [&]() -> RequestPdu { return Request{Other{f, pdu.subspan(1)}}; };

    if (f == 0 || (f & fc::exception_bit)) return Undecodable{fmt::format("invalid function code {}", f)};

    switch (f) {
        case fc::read_holding_registers:
        case fc::read_input_registers: {
            if (auto e = exact(5)) return *e;
            const std::uint16_t start = get_u16(p + 1), qty = get_u16(p + 3);
            if (!quantity_ok(qty, max_read_quantity)) return ExceptionCode::IllegalDataValue;
            if (f == fc::read_holding_registers) return Request{ReadHoldingRegisters{start, qty}};
            return Request{ReadInputRegisters{start, qty}};
        }
        case fc::write_single_register:
            if (auto e = exact(5)) return *e;
            return Request{WriteSingleRegister{get_u16(p + 1), get_u16(p + 3)}};
        case fc::write_multiple_registers: {
            if (n < 6) return *exact(6);
            const std::uint16_t qty = get_u16(p + 3);
            const unsigned bc = p[5];
            if (bc != 2u * qty) return count_error(f, bc, qty);
            if (auto e = exact(6 + bc)) return *e;
            if (!quantity_ok(qty, max_write_quantity)) return ExceptionCode::IllegalDataValue;
            return Request{WriteMultipleRegisters{get_u16(p + 1), WordsView(pdu.subspan(6, bc))}};
        }
        case fc::read_coils:
        case fc::read_discrete_inputs:
            if (auto e = exact(5)) return *e;
            return other();
        case fc::write_single_coil: {
            if (auto e = exact(5)) return *e;
            const std::uint16_t v = get_u16(p + 3);
            if (v != 0xFF00 && v != 0x0000)
                return Undecodable{fmt::format("single-coil value 0x{:04X} is neither 0xFF00 nor 0x0000", v)};
            return other();
        }
        case fc::read_exception_status:
        case fc::get_comm_event_counter:
        case fc::get_comm_event_log:
        case fc::report_server_id:
            if (auto e = exact(1)) return *e;
            return other();
        case fc::diagnostics:
            // Sub-function, then data in whole registers.
            if (n < 3) return *exact(3);
            if ((n - 1) % 2 != 0) return Undecodable{fmt::format("diagnostics PDU of {} bytes has a partial register", n)};
            return other();
        case fc::write_multiple_coils: {
            if (n < 6) return *exact(6);
            const std::uint16_t qty = get_u16(p + 3);
            const unsigned bc = p[5];
            if (bc != (qty + 7u) / 8u) return count_error(f, bc, qty);
            if (auto e = exact(6 + bc)) return *e;
            return other();
        }
        case fc::read_file_record: {
            if (n < 2) return *exact(2);
            const unsigned bc = p[1];
            if (auto e = exact(2 + bc)) return *e;
            if (bc == 0 || bc % 7 != 0)
                return Undecodable{fmt::format("byte count {} is not a whole number of file sub-requests", bc)};
            return other();
        }
        case fc::write_file_record: {
            if (n < 2) return *exact(2);
            const unsigned bc = p[1];
            if (auto e = exact(2 + bc)) return *e;
            if (bc == 0 || !file_records_tile(pdu.subspan(2)))
                return Undecodable{fmt::format("file sub-requests do not fill byte count {}", bc)};
            return other();
        }
        case fc::mask_write_register:
            if (auto e = exact(7)) return *e;
            return other();
        case fc::read_write_multiple_registers: {
            if (n < 10) return *exact(10);
            const std::uint16_t write_qty = get_u16(p + 7);
            const unsigned bc = p[9];
            if (bc != 2u * write_qty) return count_error(f, bc, write_qty);
            if (auto e = exact(10 + bc)) return *e;
            return other();
        }
        case fc::read_fifo_queue:
            if (auto e = exact(3)) return *e;
            return other();
        case fc::encapsulated_interface:
            if (n < 2) return *exact(2);
            if (p[1] == 0x0E) {  // Read Device Identification: code and object id
                if (auto e = exact(4)) return *e;
            }
            return other();
        default:
            // Reserved and user-defined codes have no shape to check.
            return other();
    }
}

std::variant<RequestFrame, NeedMore, Undecodable> decode_request_frame(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 4) {
        if (const std::uint16_t protocol = get_u16(&bytes[2]); protocol != 0)
            return Undecodable{fmt::format("protocol identifier {} is not 0", protocol)};
    }
    auto split = split_frame(bytes);
    if (auto* u = std::get_if<Undecodable>(&split)) return std::move(*u);
    if (std::holds_alternative<NeedMore>(split)) return NeedMore{};
    const RawFrame& raw = std::get<RawFrame>(split);

    auto pdu = decode_request_pdu(raw.pdu);
    RequestFrame frame{raw.header, raw.pdu[0], {}, raw.size};
    if (auto* r = std::get_if<Request>(&pdu)) frame.body = *r;
    else if (auto* x = std::get_if<ExceptionCode>(&pdu)) frame.body = *x;
    else return std::move(std::get<Undecodable>(pdu));
    return frame;
}

}  // namespace qv::modbus
