/*
 * Converts replies between values and PDU bytes in both directions. Encoding visits the Reply
 * variant and writes through one moving pointer, whose final position gives the length. Decoding
 * picks the shape from the function code, checks the size and counts against it, and only then
 * copies values into the fixed-capacity lists. Functions without a shape of their own here travel
 * whole as OtherResponse.
 */
#include "modbus/codec/reply_codec.hpp"

#include "modbus/codec/bytes.hpp"

namespace qv::modbus {

using detail::get_u16;
using detail::put_u16;
using detail::text;

std::size_t encode_reply_pdu(std::span<std::uint8_t> out, std::uint8_t function, const Reply& reply) {
    // A full PDU's room is demanded even for short replies, so the writers below need no bounds
    // checks. The largest they produce fits: 2 + 2 * 125 = 252 bytes for registers, 2 + 250 for
    // bits, 253 for a stored PDU. A return of 0 means nothing was written.
    if (out.size() < max_pdu_size) return 0;
    std::uint8_t* const pdu = out.data();
    std::uint8_t* p = pdu;
    struct Writer {
        // A reference, so that the const call operators advance the caller's `p`, from which the
        // length is computed after the visit.
        std::uint8_t*& p;
        std::uint8_t function;
        void operator()(const ReadRegistersResponse& r) const {
            *p++ = function;
            *p++ = static_cast<std::uint8_t>(2 * r.words.size());
            for (std::uint16_t w : r.words) p = put_u16(p, w);
        }
        void operator()(const ReadBitsResponse& r) const {
            *p++ = function;
            *p++ = static_cast<std::uint8_t>(r.bytes.size());
            for (std::uint8_t b : r.bytes) *p++ = b;
        }
        void operator()(const WriteSingleRegisterResponse& r) const {
            *p++ = function;
            p = put_u16(put_u16(p, r.address), r.value);
        }
        void operator()(const WriteSingleCoilResponse& r) const {
            *p++ = function;
            p = put_u16(put_u16(p, r.address), r.on ? 0xFF00 : 0x0000);
        }
        void operator()(const WriteMultipleRegistersResponse& r) const {
            *p++ = function;
            p = put_u16(put_u16(p, r.start), r.quantity);
        }
        void operator()(const WriteMultipleCoilsResponse& r) const {
            *p++ = function;
            p = put_u16(put_u16(p, r.start), r.quantity);
        }
        void operator()(const OtherResponse& r) const {
            // The stored PDU already begins with its function code, so `function` is not used.
            for (std::uint8_t b : r.pdu) *p++ = b;
        }
        // Function 3 answered with IllegalDataAddress becomes 83 02.
        void operator()(ExceptionCode code) const {
            *p++ = static_cast<std::uint8_t>(function | fc::exception_bit);
            *p++ = static_cast<std::uint8_t>(code);
        }
    };
    std::visit(Writer{p, function}, reply);
    return static_cast<std::size_t>(p - pdu);
}

Pdu reply_pdu(std::uint8_t function, const Reply& reply) {
    // Starts at full size because encode_reply_pdu turns down a shorter buffer, then shrinks to
    // the bytes written.
    Pdu pdu(max_pdu_size);
    pdu.resize(encode_reply_pdu(pdu, function, reply));
    return pdu;
}

std::variant<ReplyPdu, Undecodable> decode_reply_pdu(std::span<const std::uint8_t> pdu) {
    if (pdu.empty()) return Undecodable{"empty PDU"};
    const std::uint8_t f = pdu[0];
    const std::size_t n = pdu.size();
    const std::uint8_t* p = pdu.data();
    // Masks the exception bit, so that the message names the function that was asked for: 0x83 is
    // reported as 3.
    auto wrong_size = [&](std::size_t want) {
        return Undecodable{text("response to function ", f & 0x7F, " has ", n, " PDU bytes, ", want, " expected")};
    };

    // Handled before the switch, whose cases are plain function codes: 0x83 would match none of
    // them and land in the default.
    if (f & fc::exception_bit) {
        const std::uint8_t function = f & static_cast<std::uint8_t>(~fc::exception_bit);
        if (n != 2) return wrong_size(2);
        if (p[1] == 0) return Undecodable{text("exception response to function ", function, " with code 0")};
        return ReplyPdu{function, static_cast<ExceptionCode>(p[1])};
    }
    switch (f) {
        case fc::read_holding_registers:
        case fc::read_input_registers: {
            if (n < 2) return wrong_size(2);
            const unsigned bc = p[1];
            if (bc % 2 != 0) return Undecodable{text("odd byte count ", bc, " in a register response")};
            // The byte count must account for the whole PDU, which also keeps the loop below
            // inside it: a count of 4 needs 6 bytes and yields two words.
            if (n != 2 + bc) return wrong_size(2 + bc);
            // An even byte count can reach 254, or 127 registers, two more than RegisterList
            // holds.
            if (bc / 2 > max_read_quantity) return Undecodable{text(bc / 2, " registers in one response")};
            ReadRegistersResponse r;
            for (unsigned i = 0; i < bc; i += 2) r.words.push_back(get_u16(p + 2 + i));
            return ReplyPdu{f, std::move(r)};
        }
        case fc::read_coils:
        case fc::read_discrete_inputs: {
            if (n < 2) return wrong_size(2);
            const unsigned bc = p[1];
            if (n != 2 + bc) return wrong_size(2 + bc);
            // A count byte can say up to 255, but 2000 bits fill only 250 bytes, the capacity of
            // BitBytes.
            if (bc > BitBytes::capacity()) return Undecodable{text(bc, " bytes of bits in one response")};
            return ReplyPdu{f, ReadBitsResponse{BitBytes(p + 2, p + 2 + bc)}};
        }
        case fc::write_single_coil: {
            if (n != 5) return wrong_size(5);
            const std::uint16_t v = get_u16(p + 3);
            // Only two values are legal for a coil; past this check, anything that is not 0xFF00
            // is surely off.
            if (v != 0xFF00 && v != 0x0000)
                return Undecodable{text("single-coil echo ", detail::hex4(v), " is neither 0xFF00 nor 0x0000")};
            return ReplyPdu{f, WriteSingleCoilResponse{get_u16(p + 1), v == 0xFF00}};
        }
        case fc::write_single_register:
            if (n != 5) return wrong_size(5);
            return ReplyPdu{f, WriteSingleRegisterResponse{get_u16(p + 1), get_u16(p + 3)}};
        case fc::write_multiple_coils:
            if (n != 5) return wrong_size(5);
            return ReplyPdu{f, WriteMultipleCoilsResponse{get_u16(p + 1), get_u16(p + 3)}};
        case fc::write_multiple_registers:
            if (n != 5) return wrong_size(5);
            return ReplyPdu{f, WriteMultipleRegistersResponse{get_u16(p + 1), get_u16(p + 3)}};
        default:
            // Judged by whoever asked: the decoders of each function know its shape.
            if (f == 0) return Undecodable{"function code 0 in a response"};
            // Checked before the copy, since a Pdu holds no more than max_pdu_size bytes.
            if (n > max_pdu_size) return Undecodable{text("response of ", n, " bytes, longer than a PDU")};
            return ReplyPdu{f, OtherResponse{Pdu(p, p + n)}};
    }
}

}  // namespace qv::modbus
