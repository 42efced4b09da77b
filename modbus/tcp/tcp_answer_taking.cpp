/*
 * Runs the matcher over the receive buffer in a loop: a dropped frame is removed and the rest
 * matched again, a taken one is recorded, removed and returned, and a refused one ends the request
 * with the buffer left for the caller to clear.
 */
#include "modbus/tcp/tcp_answer_taking.hpp"

#include <chrono>
#include <cstring>

namespace qv::modbus {

namespace {

void consume(std::uint8_t* rx, std::size_t& rx_size, std::size_t n) {
    std::memmove(rx, rx + n, rx_size - n);
    rx_size -= n;
}

}  // namespace

TakenStep take_tcp_answer(TcpAnswerMatcher& matcher, std::uint8_t* rx, std::size_t& rx_size, ExpectedAnswer expected,
                          WireExchange& wire) {
    for (;;) {
        auto verdict = matcher.match({rx, rx_size}, expected);
        if (std::holds_alternative<answer::NeedMoreBytes>(verdict)) return {};
        if (const auto* late = std::get_if<answer::Drop>(&verdict)) {
            consume(rx, rx_size, late->size);
            continue;
        }
        if (auto* bad = std::get_if<answer::Resync>(&verdict)) {
            // With a size of zero there is no frame to record, and wire keeps what it had.
            if (bad->frame_size > 0) {
                wire.received.assign(rx, rx + bad->frame_size);
                wire.received_at = std::chrono::steady_clock::now();
            }
            return {Failure{std::move(bad->failure)}, true};
        }
        auto& taken = std::get<answer::Taken>(verdict);
        // Copied before consume(), which moves the bytes behind this frame over it.
        wire.received.assign(rx, rx + taken.size);
        wire.received_at = std::chrono::steady_clock::now();
        consume(rx, rx_size, taken.size);
        return {std::move(taken.pdu), false};
    }
}

}  // namespace qv::modbus
