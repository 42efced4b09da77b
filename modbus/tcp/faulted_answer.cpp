/*
 * Turns the service's verdict on a request into the connection's answer, counting answers in the
 * caller's count.
 */
#include "modbus/tcp/faulted_answer.hpp"

#include <fmt/format.h>

namespace qv::modbus {

Answer answer_with_faults(const SlaveService& service, const Request& request, ConnectionFaultCount& count) {
    auto faulted = service.call_faulted(request);
    Answer answer(std::move(faulted.reply));
    answer.delay = faulted.verdict.delay;
    answer.drop = faulted.verdict.drop;
    answer.wrong_transaction = faulted.verdict.wrong_transaction;
    // Leaves before the count: with close_after 3 and one request dropped, the fourth request
    // closes the connection.
    if (faulted.verdict.drop) return answer;
    ++count.answered;
    // A limit of 0 means none.
    if (const auto limit = faulted.verdict.close_after; limit > 0 && count.answered >= limit && service.faults()) {
        answer.close = true;
        service.faults()->log(fmt::format("Fault: connection closed after {} requests", count.answered), true);
    }
    return answer;
}

}  // namespace qv::modbus
