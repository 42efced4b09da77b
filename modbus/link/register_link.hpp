#pragma once
// What a master session needs of its transport: one register request at a time, each
// answered, refused or given up by its deadline. Modbus TCP and Modbus RTU each provide
// one; the session's grouping and traffic log sit above and never see the envelope.
// Reads and writes of registers over a link are free functions (link_requests.hpp).
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "modbus/codec/pdu.hpp"
#include "modbus/codec/reply_codec.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

// No answer by the deadline. Kept apart from Failure so the caller can word it.
struct TimedOut {};
// Transport error, or an answer that does not belong to the request; text is final.
// link_down: the transport itself failed (closed or reset by the peer, a failed send), so
// no later request on it can succeed.
struct Failure {
    std::string text;
    bool link_down = false;
};
// A write the device confirmed.
struct Written {};

// The device's answer, its exception response (ExceptionCode, any byte but 0),
// a time-out, or a failure.
template <typename T>
using ClientOutcome = std::variant<T, ExceptionCode, TimedOut, Failure>;

// The last request's bytes and its answer's as they went over the wire, and when: for
// the traffic log and the session's response times.
struct WireExchange {
    std::vector<std::uint8_t> sent;      // the whole ADU; empty when nothing left
    std::vector<std::uint8_t> received;  // the frame taken as its answer; empty when none came
    std::uint16_t transaction_id = 0;    // TCP; 0 on a serial line
    std::chrono::steady_clock::time_point sent_at{};      // just before the first byte left
    std::chrono::steady_clock::time_point received_at{};  // once the last byte was in
};

class RegisterLink {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~RegisterLink() = default;

    // Any request PDU (functions 1 to 6, 15, 16) sent to `unit`; the answer decoded, its
    // function checked against the request's. A gateway passes `unit` on to its device.
    virtual Task<ClientOutcome<ReplyPdu>> transact(std::uint8_t unit, Pdu request, Deadline deadline) = 0;
    // The unit the link was opened for, used where a request names no other.
    virtual std::uint8_t unit_id() const = 0;
    // Ends the transport; the error is the system's text.
    virtual Result<void> close() = 0;
    // "tcp" or "rtu", for the traffic log.
    virtual const char* medium() const = 0;

    // What the last request put on the wire and took off it.
    const WireExchange& last_exchange() const { return wire_; }

protected:
    WireExchange wire_;
};

}  // namespace qv::modbus
