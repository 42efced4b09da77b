#pragma once
// Taking a TCP master's answer out of its receive buffer, for a session over a plain
// socket or over TLS: the matcher's verdicts acted on until one ends the request or more
// bytes are needed.
#include <cstdint>
#include <optional>

#include "modbus/codec/tcp_answer_matcher.hpp"
#include "modbus/link/register_link.hpp"

namespace qv::modbus {

struct TakenStep {
    // The request's outcome; nothing while more bytes are needed.
    std::optional<ClientOutcome<ReplyPdu>> outcome;
    // The bytes cannot be trusted: the caller starts the next request from a clean stream.
    bool resync = false;
};

// `rx` holds `rx_size` received bytes, oldest first; what is taken or dropped is removed
// from its front. The frame taken as the answer (or refused) is recorded in `wire`.
TakenStep take_tcp_answer(TcpAnswerMatcher& matcher, std::uint8_t* rx, std::size_t& rx_size, ExpectedAnswer expected,
                          WireExchange& wire);

}  // namespace qv::modbus
