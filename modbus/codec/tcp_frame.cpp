/*
 * Puts the MBAP header in front of PDUs and cuts a received byte stream back into frames.
 * split_frame looks at the length field alone and serves both directions; decode_request_frame
 * adds the protocol check and hands the PDU to decode_request_pdu. Nothing is buffered here: on
 * NeedMore the caller calls again with the same bytes and more behind them.
 */
#include "modbus/codec/tcp_frame.hpp"

#include <algorithm>

#include "modbus/codec/bytes.hpp"
#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/request_codec.hpp"

namespace qv::modbus {

using detail::get_u16;
using detail::put_u16;
using detail::text;

// Reads 7 bytes unchecked; split_frame calls it once at least 8 are present.
MbapHeader read_mbap(std::span<const std::uint8_t> b) {
    return {get_u16(&b[0]), get_u16(&b[2]), get_u16(&b[4]), b[6]};
}

void write_mbap(std::span<std::uint8_t> out, FrameIds ids, std::size_t pdu_size) {
    auto* p = put_u16(out.data(), ids.transaction_id);
    p = put_u16(p, 0);
    // The length field counts the unit id as well, so a 5-byte PDU is written as 6.
    p = put_u16(p, static_cast<std::uint16_t>(pdu_size + 1));
    *p = ids.unit_id;
}

std::variant<RawFrame, NeedMore, Undecodable> split_frame(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 6) return NeedMore{};
    const std::uint16_t length = get_u16(&bytes[4]);
    // The minimum of 2, unit id and function code, is what lets callers read pdu[0] of a RawFrame
    // without a check. A bad length is reported at once, without waiting for the bytes it
    // announces.
    if (length < 2 || length > max_pdu_size + 1)
        return Undecodable{text("length field ", length, " outside 2..", max_pdu_size + 1)};
    // The length counts from byte 6 on: a length of 6 makes a 12-byte frame with a 5-byte PDU.
    const std::size_t size = 6 + std::size_t{length};
    if (bytes.size() < size) return NeedMore{};
    return RawFrame{read_mbap(bytes), bytes.subspan(mbap_size, size - mbap_size), size};
}

Adu tcp_frame(FrameIds ids, std::span<const std::uint8_t> pdu) {
    if (pdu.empty() || pdu.size() > max_pdu_size) return {};
    Adu adu(mbap_size + pdu.size());
    write_mbap(adu, ids, pdu.size());
    std::copy(pdu.begin(), pdu.end(), adu.begin() + mbap_size);
    return adu;
}

std::size_t encode_tcp_reply(std::span<std::uint8_t> out, FrameIds ids, std::uint8_t function, const Reply& reply) {
    if (out.size() < max_adu_size) return 0;
    // The PDU is encoded first, straight into its final place, because the header needs its size.
    const std::size_t pdu_size = encode_reply_pdu(out.subspan(mbap_size), function, reply);
    write_mbap(out, ids, pdu_size);
    return mbap_size + pdu_size;
}

std::variant<RequestFrame, NeedMore, Undecodable> decode_request_frame(std::span<const std::uint8_t> bytes,
                                                                       ServedFunctions served) {
    // Done as soon as the field is there, so a foreign protocol is refused rather than answered
    // with NeedMore.
    if (bytes.size() >= 4) {
        if (const std::uint16_t protocol = get_u16(&bytes[2]); protocol != 0)
            return Undecodable{text("protocol identifier ", protocol, " is not 0")};
    }
    auto split = split_frame(bytes);
    if (auto* u = std::get_if<Undecodable>(&split)) return std::move(*u);
    if (std::holds_alternative<NeedMore>(split)) return NeedMore{};
    const RawFrame& raw = std::get<RawFrame>(split);

    auto pdu = decode_request_pdu(raw.pdu, served);
    // The function code is kept beside the body, since an ExceptionCode does not carry it and the
    // reply needs it.
    RequestFrame frame{raw.header, raw.pdu[0], {}, raw.size};
    if (auto* r = std::get_if<Request>(&pdu)) frame.body = *r;
    else if (auto* x = std::get_if<ExceptionCode>(&pdu)) frame.body = *x;
    else return std::move(std::get<Undecodable>(pdu));
    return frame;
}

}  // namespace qv::modbus
