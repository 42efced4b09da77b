#include "modbus/codec/rtu_framer.hpp"

#include <algorithm>
#include <cstring>

namespace qv::modbus {

std::optional<std::size_t> RtuFramer::rule_length(bool* unknown) const {
    const std::span<const std::uint8_t> head(buf_, size_);
    return side_ == Side::Replies ? reply_frame_length(head, unknown) : request_frame_length(head, unknown);
}

void RtuFramer::push(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t room = sizeof buf_ - size_;
        if (room == 0) {
            // Longer than any frame and still no good CRC: noise, or frames glued together
            // without the silence between them. Start over with what comes next.
            ++dropped_;
            size_ = 0;
            continue;
        }
        const std::size_t n = std::min(room, bytes.size());
        std::memcpy(buf_ + size_, bytes.data(), n);
        size_ += n;
        bytes = bytes.subspan(n);
    }
}

void RtuFramer::gap() {
    if (size_ == 0) return;
    // Frames the length rule could not end (see next()) end here, if their CRC checks.
    const std::span<const std::uint8_t> all(buf_, size_);
    if (size_ <= max_rtu_size && crc_matches(all)) {
        ready_.emplace(all.begin(), all.end());
    } else {
        ++dropped_;
    }
    size_ = 0;
}

std::optional<RtuAdu> RtuFramer::next() {
    if (ready_) {
        auto frame = std::move(ready_);
        ready_.reset();
        return frame;
    }
    bool unknown = false;
    const auto length = rule_length(&unknown);
    if (!length || size_ < *length || *length > max_rtu_size) return std::nullopt;
    const std::span<const std::uint8_t> frame(buf_, *length);
    // A bad CRC at the rule's length waits for the silence instead: the length may be
    // the wrong guess for this frame, and otherwise the silence drops it.
    if (!crc_matches(frame)) return std::nullopt;
    RtuAdu out(frame.begin(), frame.end());
    consume(*length);
    return out;
}

void RtuFramer::reset() {
    size_ = 0;
    ready_.reset();
}

void RtuFramer::consume(std::size_t n) {
    std::memmove(buf_, buf_ + n, size_ - n);
    size_ -= n;
}

}  // namespace qv::modbus
