#pragma once
// Cuts the byte stream of a serial line into RTU frames. A frame ends where its
// function's length rule says, once its CRC checks; failing that (an unknown function,
// a bad CRC, a length rule the sender did not follow), it ends at the next silence of
// 3.5 character times, which the owner reports with gap(). Bytes that do not make a
// frame with a good CRC by then are dropped. No I/O and no clock: the caller times the
// silence.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "modbus/codec/rtu_frame.hpp"

namespace qv::modbus {

class RtuFramer {
public:
    // A master reads replies, a slave reads requests; their length rules differ.
    enum class Side { Replies, Requests };

    explicit RtuFramer(Side side) : side_(side) {}

    // Bytes as they arrive.
    void push(std::span<const std::uint8_t> bytes);
    // The line has been silent for 3.5 character times since the last byte pushed.
    void gap();
    // The next whole frame (unit id, PDU, CRC; the CRC checked), oldest first.
    std::optional<RtuAdu> next();
    // Forgets everything buffered, e.g. before a new request.
    void reset();

    // Frames thrown away so far because their CRC did not check (or they overran the
    // largest frame), for diagnostics.
    std::size_t dropped() const { return dropped_; }
    bool empty() const { return size_ == 0 && !ready_; }

private:
    std::optional<std::size_t> rule_length(bool* unknown) const;
    void consume(std::size_t n);

    Side side_;
    std::uint8_t buf_[2 * max_rtu_size] = {};
    std::size_t size_ = 0;
    // A frame cut at a silence, waiting to be taken by next().
    std::optional<RtuAdu> ready_;
    std::size_t dropped_ = 0;
};

}  // namespace qv::modbus
