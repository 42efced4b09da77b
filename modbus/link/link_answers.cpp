/*
 * Turns the outcome of one transaction into the result its asker wants: words, bits or a confirmed
 * write. Each judge first hands on an outcome that holds no decoded reply, then returns an
 * exception found inside the reply, and then checks that the reply has the expected shape. A wrong
 * shape or echo becomes a Failure with link_down left false, so the link still counts as usable.
 */
#include "modbus/link/link_answers.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace qv::modbus {

namespace {

// Everything but a decoded answer passes through unchanged.
template <typename T>
ClientOutcome<T> pass_on(ClientOutcome<ReplyPdu>&& outcome) {
    // An exception can sit at two levels: as the outcome itself, taken here, or inside a decoded
    // reply, which the callers test for.
    if (auto* code = std::get_if<ExceptionCode>(&outcome)) return *code;
    if (auto* f = std::get_if<Failure>(&outcome)) return std::move(*f);
    // Callers have ruled out ReplyPdu by now, so what is left is TimedOut; a decoded reply passed
    // in would be reported as a time-out.
    return TimedOut{};
}

}  // namespace

ClientOutcome<std::vector<std::uint16_t>> read_answer(ClientOutcome<ReplyPdu> outcome) {
    auto* pdu = std::get_if<ReplyPdu>(&outcome);
    if (!pdu) return pass_on<std::vector<std::uint16_t>>(std::move(outcome));
    if (auto* code = std::get_if<ExceptionCode>(&pdu->reply)) return *code;
    if (auto* read = std::get_if<ReadRegistersResponse>(&pdu->reply))
        return std::vector<std::uint16_t>(read->words.begin(), read->words.end());
    return Failure{fmt::format("unexpected response to function {}", pdu->function)};
}

ClientOutcome<std::vector<std::uint8_t>> bits_answer(ClientOutcome<ReplyPdu> outcome, std::uint16_t quantity) {
    auto* pdu = std::get_if<ReplyPdu>(&outcome);
    if (!pdu) return pass_on<std::vector<std::uint8_t>>(std::move(outcome));
    if (auto* code = std::get_if<ExceptionCode>(&pdu->reply)) return *code;
    const auto* read = std::get_if<ReadBitsResponse>(&pdu->reply);
    if (!read) return Failure{fmt::format("unexpected response to function {}", pdu->function)};
    std::vector<std::uint8_t> bits;
    // Drops the padding bits of the last byte: 10 bits asked and 2 bytes received give min(10, 16)
    // = 10, while 1 byte gives 8.
    const std::size_t n = std::min<std::size_t>(quantity, read->bytes.size() * 8);
    bits.reserve(n);
    // The lowest bit of a byte comes first: i = 9 reads bit 1 of bytes[1].
    for (std::size_t i = 0; i < n; ++i) bits.push_back(static_cast<std::uint8_t>((read->bytes[i / 8] >> (i % 8)) & 1));
    return bits;
}

ClientOutcome<Written> echo_answer(ClientOutcome<ReplyPdu> outcome, std::span<const std::uint8_t> request) {
    auto* pdu = std::get_if<ReplyPdu>(&outcome);
    if (!pdu) return pass_on<Written>(std::move(outcome));
    if (auto* code = std::get_if<ExceptionCode>(&pdu->reply)) return *code;
    // Functions 5 and 6 echo the whole request, 15 its first five bytes.
    const Pdu echo = reply_pdu(pdu->function, pdu->reply);
    // The request must not be empty, as its first byte is read here.
    const std::size_t expected = request[0] == fc::write_multiple_coils ? 5 : request.size();
    // Sizes are compared first because std::equal reads as many request bytes as the echo holds.
    if (echo.size() != expected || !std::equal(echo.begin(), echo.end(), request.begin()))
        return Failure{fmt::format("mismatching write response to function {}", request[0])};
    return Written{};
}

ClientOutcome<Written> write_answer(ClientOutcome<ReplyPdu> outcome, std::uint16_t start, std::size_t count) {
    auto* pdu = std::get_if<ReplyPdu>(&outcome);
    if (!pdu) return pass_on<Written>(std::move(outcome));
    if (auto* code = std::get_if<ExceptionCode>(&pdu->reply)) return *code;
    const auto* echo = std::get_if<WriteMultipleRegistersResponse>(&pdu->reply);
    if (!echo) return Failure{fmt::format("mismatching function codes: {} {}", 16, pdu->function)};
    if (echo->start != start || echo->quantity != count)
        return Failure{fmt::format("mismatching write response: expected start {} quantity {}, "
                                   "received start {} quantity {}",
                                   start, count, echo->start, echo->quantity)};
    return Written{};
}

}  // namespace qv::modbus
