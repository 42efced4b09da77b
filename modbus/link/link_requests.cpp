/*
 * Builds a register request, has the link send it and hands the outcome to the matching judge in
 * link_answers. A request refused here never reaches the link, so last_exchange() still describes
 * the one before it.
 */
#include "modbus/link/link_requests.hpp"

#include <fmt/format.h>

#include "modbus/codec/request_codec.hpp"
#include "modbus/link/link_answers.hpp"

namespace qv::modbus {

Task<ClientOutcome<std::vector<std::uint16_t>>> read_registers(RegisterLink& link, std::uint8_t function,
                                                               std::uint16_t start, std::uint16_t quantity,
                                                               RegisterLink::Deadline deadline) {
    if (function != fc::read_holding_registers && function != fc::read_input_registers)
        co_return Failure{fmt::format("Function {} is not a register read", function)};
    // The task gets a name before it is awaited, for the g++ 12 reason noted below. It holds a
    // reference to the link, which must outlive it.
    auto asking = link.transact(link.unit_id(), read_request_pdu(function, start, quantity), deadline);
    auto outcome = co_await std::move(asking);
    co_return read_answer(std::move(outcome));
}

// A false -Wmismatched-new-delete on Asio's coroutine frames: README "g++ 12 and coroutines".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<ClientOutcome<Written>> write_multiple(RegisterLink& link, std::uint16_t start, std::vector<std::uint16_t> words,
                                            RegisterLink::Deadline deadline) {
    if (words.size() > max_write_quantity)
        co_return Failure{fmt::format("Cannot write {} registers in one request (at most {})", words.size(),
                                      max_write_quantity)};
    // The words are not moved away here: their count is needed after the await, to compare with
    // the quantity the device echoes.
    auto asking = link.transact(link.unit_id(), write_multiple_registers_pdu(start, words), deadline);
    auto outcome = co_await std::move(asking);
    co_return write_answer(std::move(outcome), start, words.size());
}
#pragma GCC diagnostic pop

}  // namespace qv::modbus
