#include "app/scan/scan_connection.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <variant>

#include "modbus/codec/tcp_frame.hpp"

namespace qv::scan {

namespace {

// How often a wait looks at the stop flag: a cancel is seen within this long.
constexpr std::chrono::milliseconds kStopLook{50};

}  // namespace

void ScanConnection::close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    received_.clear();
}

// A false -Wmismatched-new-delete on Asio's coroutine frames: README "g++ 12 and coroutines".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<Exchange> ScanConnection::transact(std::uint8_t unit, modbus::Pdu pdu, Deadline deadline, const StopFlag* stop) {
    const std::uint16_t transaction = next_transaction_++;
    // One write for the whole frame: some slaves drop a request split over segments.
    const modbus::Adu frame = modbus::tcp_frame({transaction, unit}, pdu);
    auto writing = before(deadline, asio::async_write(socket_, asio::buffer(frame.data(), frame.size()), use_tuple));
    auto written = co_await std::move(writing);
    if (!written) co_return Exchange{Exchange::Kind::timeout, {}};
    if (std::get<0>(*written)) {
        close();
        co_return Exchange{Exchange::Kind::closed, {}};
    }

    std::array<std::uint8_t, 512> chunk{};
    for (;;) {
        auto split = modbus::split_frame(received_);
        if (auto* whole = std::get_if<modbus::RawFrame>(&split)) {
            if (whole->header.protocol_id != 0) {
                close();
                co_return Exchange{Exchange::Kind::not_modbus, {}};
            }
            const bool ours = whole->header.transaction_id == transaction && whole->header.unit_id == unit;
            std::vector<std::uint8_t> answer(whole->pdu.begin(), whole->pdu.end());
            received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(whole->size));
            if (ours) co_return Exchange{Exchange::Kind::reply, std::move(answer)};
            continue;  // a late answer to a request given up on
        }
        if (std::holds_alternative<modbus::Undecodable>(split)) {
            close();
            co_return Exchange{Exchange::Kind::not_modbus, {}};
        }

        const auto now = std::chrono::steady_clock::now();
        if (stop && stop->stopped()) co_return Exchange{Exchange::Kind::stopped, {}};
        if (now >= deadline) {
            // Part of a frame by the deadline: nothing that speaks Modbus stops halfway.
            if (!received_.empty()) {
                close();
                co_return Exchange{Exchange::Kind::not_modbus, {}};
            }
            co_return Exchange{Exchange::Kind::timeout, {}};
        }
        const Deadline look = stop ? std::min(deadline, now + kStopLook) : deadline;
        auto reading = before(look, socket_.async_read_some(asio::buffer(chunk), use_tuple));
        auto read = co_await std::move(reading);
        if (!read) continue;  // the look's end: check the flag and the deadline again
        const auto [ec, n] = *read;
        if (ec) {
            const bool had_bytes = !received_.empty();
            close();
            co_return Exchange{had_bytes ? Exchange::Kind::not_modbus : Exchange::Kind::closed, {}};
        }
        received_.insert(received_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
}
#pragma GCC diagnostic pop

}  // namespace qv::scan
