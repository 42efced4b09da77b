#include "modbus/codec/tcp_answer_matcher.hpp"

#include <algorithm>
#include <optional>

#include "modbus/codec/bytes.hpp"
#include "modbus/codec/tcp_frame.hpp"

namespace qv::modbus {

using detail::get_u16;
using detail::text;

namespace {

std::string render(std::uint16_t transaction_id, std::uint16_t protocol_id, std::uint8_t unit_id) {
    return text("(transaction ", transaction_id, ", protocol ", protocol_id, ", unit ", unit_id, ")");
}

// The start of a frame, before its length field is whole, can already rule itself out:
// the protocol identifier must be 0 and the length's high byte too (no frame is longer
// than 254). Returns why the bytes cannot begin a frame.
std::optional<std::string> not_a_frame_start(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[2] != 0) return text("protocol identifier byte ", detail::hex2(bytes[2]), " is not 0");
    if (bytes.size() >= 4 && bytes[3] != 0) return text("protocol identifier byte ", detail::hex2(bytes[3]), " is not 0");
    if (bytes.size() >= 5 && bytes[4] != 0)
        return text("length field ", bytes[4] << 8, " or more outside 2..", max_pdu_size + 1);
    return std::nullopt;
}

}  // namespace

AnswerVerdict TcpAnswerMatcher::match(std::span<const std::uint8_t> received, ExpectedAnswer expected) {
    auto split = split_frame(received);
    if (std::holds_alternative<NeedMore>(split)) {
        // Bytes that cannot begin a frame would swallow the real answer when it comes.
        if (auto why = not_a_frame_start(received)) return answer::Resync{"invalid response frame: " + *why, 0};
        return answer::NeedMoreBytes{};
    }
    if (auto* bad = std::get_if<Undecodable>(&split)) return answer::Resync{"invalid response frame: " + bad->reason, 0};

    const RawFrame& frame = std::get<RawFrame>(split);
    const MbapHeader& h = frame.header;
    // A frame whose protocol identifier is not 0 is no Modbus answer, late or not: it is
    // refused whole as it is when its first bytes come alone (not_a_frame_start).
    if (h.protocol_id == 0 && h.transaction_id != expected.transaction_id && forget(h.transaction_id))
        return answer::Drop{frame.size};
    if (h.transaction_id != expected.transaction_id || h.protocol_id != 0 || h.unit_id != expected.unit_id)
        return answer::Resync{"mismatching headers: " + render(expected.transaction_id, 0, expected.unit_id) + " " +
                                  render(h.transaction_id, h.protocol_id, h.unit_id),
                              frame.size};
    const std::uint8_t function = frame.pdu[0];
    if ((function & ~fc::exception_bit) != expected.function)
        return answer::Resync{text("mismatching function codes: ", expected.function, " ", function), frame.size};
    auto decoded = decode_reply_pdu(frame.pdu);
    if (auto* bad = std::get_if<Undecodable>(&decoded))
        return answer::Resync{"invalid response: " + bad->reason, frame.size};
    return answer::Taken{std::move(std::get<ReplyPdu>(decoded)), frame.size};
}

std::size_t TcpAnswerMatcher::kept_before_request(std::span<const std::uint8_t> received) const {
    std::size_t whole = 0;
    for (;;) {
        auto split = split_frame(received.subspan(whole));
        const auto* frame = std::get_if<RawFrame>(&split);
        if (!frame) break;
        whole += frame->size;
    }
    const auto tail = received.subspan(whole);
    if (tail.empty()) return whole;
    const bool may_be_late = tail.size() >= 2 && is_given_up(get_u16(tail.data())) && !not_a_frame_start(tail) &&
                             std::holds_alternative<NeedMore>(split_frame(tail));
    return may_be_late ? received.size() : whole;
}

void TcpAnswerMatcher::give_up(std::uint16_t transaction_id) {
    if (given_up_count_ == given_up_.size()) {
        std::copy(given_up_.begin() + 1, given_up_.end(), given_up_.begin());
        --given_up_count_;
    }
    given_up_[given_up_count_++] = transaction_id;
}

bool TcpAnswerMatcher::is_given_up(std::uint16_t transaction_id) const {
    const auto end = given_up_.begin() + static_cast<std::ptrdiff_t>(given_up_count_);
    return std::find(given_up_.begin(), end, transaction_id) != end;
}

bool TcpAnswerMatcher::forget(std::uint16_t transaction_id) {
    const auto end = given_up_.begin() + static_cast<std::ptrdiff_t>(given_up_count_);
    const auto it = std::find(given_up_.begin(), end, transaction_id);
    if (it == end) return false;
    std::copy(it + 1, end, it);
    --given_up_count_;
    return true;
}

}  // namespace qv::modbus
