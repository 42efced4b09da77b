#pragma once
// A master's end of a serial line speaking Modbus RTU, bound to one unit id.
//  - Before each request the line must have been silent for 3.5 character times
//    (bytes still arriving then, such as a late answer, are read away and the silence
//    starts over).
//  - The answer is the first frame from our unit whose CRC checks. Frames from other
//    units and frames with a bad CRC are ignored and the wait goes on; a frame from our
//    unit for another function fails the request.
//  - Unit 0 is the broadcast address: writes to it are sent and confirmed by nobody,
//    reads to it are refused without sending.
// One request at a time; the caller serialises them.
#include <cstdint>
#include <string>
#include <vector>

#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/rtu_framer.hpp"
#include "modbus/link/register_link.hpp"
#include "modbus/serial/serial_port.hpp"

namespace qv::modbus {

class RtuClientSession final : public RegisterLink {
public:
    RtuClientSession(SerialPort port, std::uint8_t unit_id);

    // Unit 0 is the broadcast: a read is refused unsent, a write is confirmed once it has left.
    Task<ClientOutcome<ReplyPdu>> transact(std::uint8_t unit, Pdu request, Deadline deadline) override;
    std::uint8_t unit_id() const override { return unit_id_; }
    const char* medium() const override { return "rtu"; }
    Result<void> close() override;

    // The line, for trying other settings on it (auto-detection).
    SerialPort& port() { return port_; }
    // Frames ignored so far: other units' and those whose CRC did not check.
    std::size_t ignored_frames() const { return ignored_ + framer_.dropped(); }

private:
    using Clock = std::chrono::steady_clock;

    Task<ClientOutcome<ReplyPdu>> exchange(std::uint8_t unit, std::uint8_t function, const RtuAdu& request,
                                           Deadline deadline);
    // Waits until the line has carried nothing for the inter-frame silence; false when
    // the deadline came first or the port failed (then `failure` says why).
    Task<bool> await_silence(Deadline deadline, std::string& failure);
    Task<ClientOutcome<ReplyPdu>> receive(std::uint8_t unit, std::uint8_t function, Deadline deadline);
    // Reads whatever is there into the framer; false with `failure` set when the port failed.
    bool take_input(std::string& failure);

    SerialPort port_;
    std::uint8_t unit_id_;
    RtuFramer framer_{RtuFramer::Side::Replies};
    asio::steady_timer timer_;
    // When the line last carried a byte, ours (counted to when it left the wire) or theirs.
    Clock::time_point line_busy_until_{};
    std::size_t ignored_ = 0;
};

}  // namespace qv::modbus
