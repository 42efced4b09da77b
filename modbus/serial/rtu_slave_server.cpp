#include "modbus/serial/rtu_slave_server.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/request_codec.hpp"
#include "modbus/codec/rtu_framer.hpp"
#include "modbus/link/io_error.hpp"
#include "modbus/serial/line_timing.hpp"
#include "modbus/serial/serial_port.hpp"
#include "modbus/server/slave_service.hpp"
#include "modbus/server/slave_units.hpp"
#include "platform/clock.hpp"
#include "platform/deadline.hpp"

namespace qv::modbus {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kBroadcast = 0;

// The answer to one frame, or nothing (a unit not served here: another slave on the line
// answers it; a frame that cannot be decoded; a broadcast).
std::optional<RtuAdu> answer(const RtuAdu& frame, SlaveUnits::Router& units) {
    const std::uint8_t unit = frame[0];
    const SlaveService* service = unit == kBroadcast ? nullptr : units.find(unit);
    if (!service && unit != kBroadcast) return std::nullopt;
    const auto pdu = rtu_pdu(frame);
    auto decoded = decode_request_pdu(pdu, SlaveService::served());
    if (auto* bad = std::get_if<Undecodable>(&decoded)) {
        spdlog::debug("RTU slave: ignored a request it cannot decode: {}", bad->reason);
        return std::nullopt;
    }
    if (unit == kBroadcast) {
        // Only writes make sense to every device at once; every unit carries them out and
        // nobody answers them.
        if (auto* r = std::get_if<Request>(&decoded);
            r && (std::holds_alternative<WriteSingleRegister>(*r) || std::holds_alternative<WriteMultipleRegisters>(*r) ||
                  std::holds_alternative<WriteSingleCoil>(*r) || std::holds_alternative<WriteMultipleCoils>(*r)))
            units.for_each([&](const SlaveService& s) { (void)s.call(*r); });
        return std::nullopt;
    }
    const Reply reply = std::holds_alternative<Request>(decoded) ? service->call(std::get<Request>(decoded))
                                                                 : Reply{std::get<ExceptionCode>(decoded)};
    return encode_rtu(unit, reply_pdu(pdu[0], reply));
}

// A false -Wmismatched-new-delete on Asio's coroutine frames: README "g++ 12 and coroutines".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// A stop cancels the wait or write under way (running_task.hpp). The seat keeps the
// line's place on its loop while it serves.
Task<void> serve_line(SerialPort port, SlaveUnits::Router units, Sender<SlaveLogEntry> final_tx, ServeLoops::Seat) {
    spdlog::info("Modbus RTU slave serving {} at {}", port.config().port_name, short_text(port.config()));
    const auto executor = co_await asio::this_coro::executor;

    const auto silence = inter_frame_silence(port.config());
    RtuFramer framer(RtuFramer::Side::Requests);
    asio::steady_timer timer(executor);
    Clock::time_point last_byte{};
    std::optional<std::string> failure;
    std::uint8_t buf[max_rtu_size];
    bool stopping = false;

    while (!failure) {
        // Checked before each wait: a stop that came while the task was not waiting
        // cancelled nothing.
        stopping = co_await stop_requested();
        if (stopping) break;
        // While a frame is incomplete, the silence that would end it is watched for too.
        bool gap = false;
        if (framer.empty()) {
            if (auto ec = co_await port.wait_readable(); ec && ec != asio::error::operation_aborted)
                failure = io_error_text(ec);
        } else {
            auto waiting = before(last_byte + silence, port.wait_readable());
            auto woke = co_await std::move(waiting);
            gap = !woke;
        }
        stopping = co_await stop_requested();
        if (stopping || failure) break;

        if (gap) {
            framer.gap();
        } else {
            for (;;) {
                boost::system::error_code ec;
                const std::size_t n = port.read_available(buf, ec);
                if (ec) failure = io_error_text(ec);
                if (n == 0) break;
                framer.push(std::span(buf, n));
                last_byte = Clock::now();
            }
        }

        while (auto frame = framer.next()) {
            auto reply = answer(*frame, units);
            if (!reply) continue;
            // The master may turn its line around only after the request's silence.
            timer.expires_at(last_byte + silence);
            co_await timer.async_wait(use_tuple);
            stopping = co_await stop_requested();
            if (stopping) break;
            if (auto ec = co_await port.write(*reply); ec && ec != asio::error::operation_aborted) {
                failure = io_error_text(ec);
                break;
            }
        }
    }

    (void)port.close();
    if (failure && !stopping) spdlog::error("Slave server error: {}", *failure);
    spdlog::info("Slave server stopped");
    final_tx.send_past_limit(SlaveLogEntry{unix_millis_now(), 0, 0, 0, "Server stopped", SlaveLogKind::Info});
}
#pragma GCC diagnostic pop

}  // namespace

Result<StartedSlave> start_rtu_slave_server(const SerialConfig& config, std::uint16_t register_count,
                                            std::uint8_t unit_id, ServeLoops& loops, int* os_error) {
    if (const auto ec = loops.start()) {
        spdlog::error("Slave server error: {}", io_error_text(ec));
        return Err{io_error_text(ec)};
    }
    auto seat = loops.take_seat();
    const auto loop = seat.executor();
    auto port = SerialPort::open(config, loop, os_error);
    if (!port) return std::move(port).take_error();

    auto store = std::make_shared<SlaveState>(register_count);
    auto [log_tx, log_rx] = make_queue<SlaveLogEntry>(slave_log_limit);
    auto counters = std::make_shared<SlaveCounters>();
    // A serial line answers only the units it serves: other slaves may share it.
    auto units = std::make_shared<SlaveUnits>(unit_id, store, false, log_tx, counters, false);
    auto server = spawn_stoppable(loop, serve_line(std::move(port).value(), SlaveUnits::router(units), log_tx, std::move(seat)));
    StartedSlave started{.store = std::move(store), .server = std::move(server), .log_rx = std::move(log_rx),
                         .counters = std::move(counters), .serial_line = true};
    started.units = std::move(units);
    return started;
}

}  // namespace qv::modbus
