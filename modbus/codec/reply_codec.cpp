#include "modbus/codec/reply_codec.hpp"

#include <fmt/format.h>

#include "modbus/codec/bytes.hpp"

namespace qv::modbus {

using detail::get_u16;
using detail::put_u16;

std::size_t encode_reply(std::span<std::uint8_t> out, FrameIds ids, std::uint8_t function, const Reply& reply) {
    if (out.size() < max_adu_size) return 0;
    std::uint8_t* const pdu = out.data() + mbap_size;
    std::uint8_t* p = pdu;
    struct Writer {
        std::uint8_t*& p;
        std::uint8_t function;
        void operator()(const ReadRegistersResponse& r) const {
            *p++ = function;
            *p++ = static_cast<std::uint8_t>(2 * r.words.size());
            for (std::uint16_t w : r.words) p = put_u16(p, w);
        }
        void operator()(const WriteSingleRegisterResponse& r) const {
            *p++ = function;
            p = put_u16(put_u16(p, r.address), r.value);
        }
        void operator()(const WriteMultipleRegistersResponse& r) const {
            *p++ = function;
            p = put_u16(put_u16(p, r.start), r.quantity);
        }
        void operator()(ExceptionCode code) const {
            *p++ = static_cast<std::uint8_t>(function | fc::exception_bit);
            *p++ = static_cast<std::uint8_t>(code);
        }
    };
    std::visit(Writer{p, function}, reply);
    const auto pdu_size = static_cast<std::size_t>(p - pdu);
    write_mbap(out, ids, pdu_size);
    return mbap_size + pdu_size;
}

Adu encode_reply(FrameIds ids, std::uint8_t function, const Reply& reply) {
    Adu adu(max_adu_size);
    adu.resize(encode_reply(adu, ids, function, reply));
    return adu;
}

std::variant<ReplyPdu, Undecodable> decode_reply_pdu(std::span<const std::uint8_t> pdu) {
    if (pdu.empty()) return Undecodable{"empty PDU"};
    const std::uint8_t f = pdu[0];
    const std::size_t n = pdu.size();
    const std::uint8_t* p = pdu.data();
    auto wrong_size = [&](std::size_t want) {
        return Undecodable{fmt::format("response to function {} has {} PDU bytes, {} expected", f & 0x7F, n, want)};
    };

    if (f & fc::exception_bit) {
        const std::uint8_t function = f & static_cast<std::uint8_t>(~fc::exception_bit);
        if (n != 2) return wrong_size(2);
        if (p[1] == 0) return Undecodable{fmt::format("exception response to function {} with code 0", function)};
        return ReplyPdu{function, static_cast<ExceptionCode>(p[1])};
    }
    switch (f) {
        case fc::read_holding_registers:
        case fc::read_input_registers: {
            if (n < 2) return wrong_size(2);
            const unsigned bc = p[1];
            if (bc % 2 != 0) return Undecodable{fmt::format("odd byte count {} in a register response", bc)};
            if (n != 2 + bc) return wrong_size(2 + bc);
            if (bc / 2 > max_read_quantity) return Undecodable{fmt::format("{} registers in one response", bc / 2)};
            ReadRegistersResponse r;
            for (unsigned i = 0; i < bc; i += 2) r.words.push_back(get_u16(p + 2 + i));
            return ReplyPdu{f, std::move(r)};
        }
        case fc::write_single_register:
            if (n != 5) return wrong_size(5);
            return ReplyPdu{f, WriteSingleRegisterResponse{get_u16(p + 1), get_u16(p + 3)}};
        case fc::write_multiple_registers:
            if (n != 5) return wrong_size(5);
            return ReplyPdu{f, WriteMultipleRegistersResponse{get_u16(p + 1), get_u16(p + 3)}};
        default:
            return Undecodable{fmt::format("unsupported function {} in a response", f)};
    }
}

}  // namespace qv::modbus
