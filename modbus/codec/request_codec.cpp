/*
 * Turns request values into PDU bytes for a master, and received PDU bytes back into a checked
 * request for a slave. The builders put the function code first and then chain put_u16 calls, each
 * continuing where the last one stopped. decode_request_pdu runs the other way: it refuses
 * unserved functions, then switches on the code, proving the size before it reads a field and the
 * size again before it judges a value. No state is kept between calls; size_error supplies the
 * wording for sizes that do not match.
 */
#include "modbus/codec/request_codec.hpp"

#include <optional>

#include "modbus/codec/bytes.hpp"

namespace qv::modbus {

using detail::get_u16;
using detail::put_u16;
using detail::text;

namespace {

// Holds nothing when the sizes agree. Callers that dereference the result unchecked do so just
// after finding have < want, where an error is certain to be there.
std::optional<Undecodable> size_error(std::uint8_t function, std::size_t have, std::size_t want) {
    if (have < want) return Undecodable{text("truncated PDU for function ", function, ": ", have, " bytes, ", want, " needed")};
    if (have > want) return Undecodable{text("oversized PDU for function ", function, ": ", have, " bytes, ", want, " expected")};
    return std::nullopt;
}

// The upper limit is inclusive, and 0 is refused.
bool quantity_ok(std::uint16_t q, std::uint16_t max) { return q >= 1 && q <= max; }

// Write File Record: sub-requests of reference type, file, record, length and
// 2 x length data bytes must tile the byte count exactly.
bool file_records_tile(std::span<const std::uint8_t> body) {
    while (!body.empty()) {
        if (body.size() < 7) return false;
        // The register count sits in bytes 5 and 6 of the sub-request, behind type, file and
        // record. A count of 2 makes it 7 + 4 = 11 bytes long. Widening to size_t first keeps the
        // doubling of a large count from being cut to 16 bits.
        const std::size_t len = 7 + 2 * std::size_t{get_u16(&body[5])};
        if (body.size() < len) return false;
        // Each round removes at least 7 bytes, so the loop ends; an empty body tiles trivially,
        // which is why the caller tests for a zero byte count itself.
        body = body.subspan(len);
    }
    return true;
}

}  // namespace

Pdu read_request_pdu(std::uint8_t function, std::uint16_t start, std::uint16_t quantity) {
    Pdu pdu(5);
    pdu[0] = function;
    put_u16(put_u16(pdu.data() + 1, start), quantity);
    return pdu;
}

Pdu write_single_coil_pdu(std::uint16_t address, bool on) {
    Pdu pdu(5);
    pdu[0] = fc::write_single_coil;
    put_u16(put_u16(pdu.data() + 1, address), on ? 0xFF00 : 0x0000);
    return pdu;
}

Pdu write_single_register_pdu(std::uint16_t address, std::uint16_t value) {
    Pdu pdu(5);
    pdu[0] = fc::write_single_register;
    put_u16(put_u16(pdu.data() + 1, address), value);
    return pdu;
}

Pdu write_multiple_coils_pdu(std::uint16_t start, std::span<const bool> bits) {
    // This limit also keeps the byte count within its single byte: 1968 bits make 246 bytes. An
    // empty span is let through and gives a 6-byte PDU with quantity 0, which decode_request_pdu
    // answers with IllegalDataValue.
    if (bits.size() > max_write_bits) return {};
    // Rounds up to whole bytes: 10 bits give (10 + 7) / 8 = 2.
    const std::size_t byte_count = (bits.size() + 7) / 8;
    Pdu pdu(6 + byte_count);  // zeroed: the padding bits stay 0
    pdu[0] = fc::write_multiple_coils;
    put_u16(put_u16(pdu.data() + 1, start), static_cast<std::uint16_t>(bits.size()));
    pdu[5] = static_cast<std::uint8_t>(byte_count);
    // Bits fill each byte from the lowest upwards, after the 6 leading bytes: bit 10 lands in
    // pdu[7] as bit 2.
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) pdu[6 + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    return pdu;
}

Pdu write_multiple_registers_pdu(std::uint16_t start, std::span<const std::uint16_t> words) {
    // At the limit of 123 words the byte count is 246, which still fits the one byte it is written
    // to.
    if (words.size() > max_write_quantity) return {};
    Pdu pdu(6 + 2 * words.size());
    std::uint8_t* p = pdu.data();
    *p++ = fc::write_multiple_registers;
    p = put_u16(put_u16(p, start), static_cast<std::uint16_t>(words.size()));
    *p++ = static_cast<std::uint8_t>(2 * words.size());
    for (std::uint16_t w : words) p = put_u16(p, w);
    return pdu;
}

// Three outcomes are kept apart: a Request for the handler, an ExceptionCode to send back, and an
// Undecodable for bytes whose shape is wrong. Within a case the order matters, because the size
// check is what makes the reads through p valid.
RequestPdu decode_request_pdu(std::span<const std::uint8_t> pdu, ServedFunctions served) {
    if (pdu.empty()) return Undecodable{"empty PDU"};
    const std::uint8_t f = pdu[0];
    const std::size_t n = pdu.size();
    const std::uint8_t* p = pdu.data();
    auto exact = [&](std::size_t want) { return size_error(f, n, want); };
    // The body keeps the bytes after the function code undecoded, as a view into pdu.
    auto other = [&]() -> RequestPdu { return Request{Other{f, pdu.subspan(1)}}; };

    // A master that sends a code no slave can serve still gets an answer it understands.
    if (!served.contains(f)) return ExceptionCode::IllegalFunction;

    switch (f) {
        case fc::read_holding_registers:
        case fc::read_input_registers: {
            if (auto e = exact(5)) return *e;
            const std::uint16_t start = get_u16(p + 1), qty = get_u16(p + 3);
            // Checked after the size, so a read request of the wrong length is Undecodable even if
            // its quantity is bad too.
            if (!quantity_ok(qty, max_read_quantity)) return ExceptionCode::IllegalDataValue;
            if (f == fc::read_holding_registers) return Request{ReadHoldingRegisters{start, qty}};
            return Request{ReadInputRegisters{start, qty}};
        }
        case fc::write_single_register:
            if (auto e = exact(5)) return *e;
            // Any 16-bit value may be written to a register, so the size is the whole check here.
            return Request{WriteSingleRegister{get_u16(p + 1), get_u16(p + 3)}};
        case fc::write_multiple_registers: {
            // p[5], the byte count, can be read once 6 bytes are there; the full size is then
            // known and checked against it.
            if (n < 6) return *exact(6);
            const std::uint16_t qty = get_u16(p + 3);
            const unsigned bc = p[5];
            if (auto e = exact(6 + bc)) return *e;
            // A whole frame whose count and quantity disagree is a request with a bad
            // value, answered as such, not a broken frame.
            if (!quantity_ok(qty, max_write_quantity) || bc != 2u * qty) return ExceptionCode::IllegalDataValue;
            // bc equals 2 * qty by now, so the view covers whole registers and at least one of
            // them.
            return Request{WriteMultipleRegisters{get_u16(p + 1), WordsView(pdu.subspan(6, bc))}};
        }
        case fc::read_coils:
        case fc::read_discrete_inputs: {
            if (auto e = exact(5)) return *e;
            const std::uint16_t start = get_u16(p + 1), qty = get_u16(p + 3);
            if (!quantity_ok(qty, max_read_bits)) return ExceptionCode::IllegalDataValue;
            if (f == fc::read_coils) return Request{ReadCoils{start, qty}};
            return Request{ReadDiscreteInputs{start, qty}};
        }
        case fc::write_single_coil: {
            if (auto e = exact(5)) return *e;
            const std::uint16_t v = get_u16(p + 3);
            if (v != 0xFF00 && v != 0x0000) return ExceptionCode::IllegalDataValue;
            return Request{WriteSingleCoil{get_u16(p + 1), v == 0xFF00}};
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
            // Everything after the function code must be an even number of bytes: 5 bytes pass
            // with 4 after it, 4 bytes fail with 3. A bare sub-function, 3 bytes in all, passes.
            if ((n - 1) % 2 != 0) return Undecodable{text("diagnostics PDU of ", n, " bytes has a partial register")};
            return other();
        case fc::write_multiple_coils: {
            if (n < 6) return *exact(6);
            const std::uint16_t qty = get_u16(p + 3);
            const unsigned bc = p[5];
            if (auto e = exact(6 + bc)) return *e;
            // 10 coils need (10 + 7) / 8 = 2 data bytes. Padding bits above the quantity in the
            // last byte are not looked at and go on in the view as they came.
            if (!quantity_ok(qty, max_write_bits) || bc != (qty + 7u) / 8u) return ExceptionCode::IllegalDataValue;
            return Request{WriteMultipleCoils{get_u16(p + 1), qty, pdu.subspan(6, bc)}};
        }
        case fc::read_file_record: {
            if (n < 2) return *exact(2);
            const unsigned bc = p[1];
            if (auto e = exact(2 + bc)) return *e;
            // Each read sub-request takes 7 bytes, so a byte count of 14 is two of them and 15 is
            // refused.
            if (bc == 0 || bc % 7 != 0)
                return Undecodable{text("byte count ", bc, " is not a whole number of file sub-requests")};
            return other();
        }
        case fc::write_file_record: {
            if (n < 2) return *exact(2);
            const unsigned bc = p[1];
            if (auto e = exact(2 + bc)) return *e;
            // The exact size check above makes this subspan precisely bc bytes long, so tiling it
            // is the same as tiling the byte count.
            if (bc == 0 || !file_records_tile(pdu.subspan(2)))
                return Undecodable{text("file sub-requests do not fill byte count ", bc)};
            return other();
        }
        case fc::mask_write_register:
            if (auto e = exact(7)) return *e;
            return other();
        case fc::read_write_multiple_registers: {
            if (n < 10) return *exact(10);
            const std::uint16_t write_qty = get_u16(p + 7);
            const unsigned bc = p[9];
            if (auto e = exact(10 + bc)) return *e;
            // A write quantity of 3 needs a byte count of 6. The product is not cut to a byte, so
            // a quantity of 128 gives 256, which no byte count can equal.
            if (bc != 2u * write_qty) return ExceptionCode::IllegalDataValue;
            return other();
        }
        case fc::read_fifo_queue:
            if (auto e = exact(3)) return *e;
            return other();
        case fc::encapsulated_interface:
            if (n < 2) return *exact(2);
            // Other values of this byte pass with the two-byte minimum alone.
            if (p[1] == 0x0E) {  // Read Device Identification: code and object id
                if (auto e = exact(4)) return *e;
            }
            return other();
        default:
            // Reserved and user-defined codes have no shape to check.
            return other();
    }
}

}  // namespace qv::modbus
