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
#include "modbus/link/serve_loops.hpp"
#include "modbus/serial/line_timing.hpp"
#include "modbus/serial/serial_port.hpp"
#include "modbus/server/slave_service.hpp"
#include "platform/clock.hpp"

namespace qv::modbus {

namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kBroadcast = 0;

// Touched only on the server's loop: by the serving task and by the stop watcher, which
// cancels the port's wait to end the serving.
struct Line {
    Line(SerialPort p, WatchReceiver<bool> s) : port(std::move(p)), stop_rx(std::move(s)) {}
    SerialPort port;
    WatchReceiver<bool> stop_rx;
    bool stopping = false;
};

Task<void> watch_stop(std::shared_ptr<Line> line) {
    // A failed wait means the sender is gone: a stop, a later start, or the end of the state.
    while (!line->stop_rx.get()) {
        // Named first, not negated in the condition: README "g++ 12 and coroutines".
        const bool changed = co_await line->stop_rx.changed();
        if (!changed) break;
    }
    line->stopping = true;
    line->port.cancel();
}

// The answer to one frame, or nothing (a frame that cannot be decoded, a broadcast).
std::optional<RtuAdu> answer(const RtuAdu& frame, const SlaveService& service) {
    const std::uint8_t unit = frame[0];
    const auto pdu = rtu_pdu(frame);
    auto decoded = decode_request_pdu(pdu);
    if (auto* bad = std::get_if<Undecodable>(&decoded)) {
        spdlog::debug("RTU slave: ignored a request it cannot decode: {}", bad->reason);
        return std::nullopt;
    }
    if (unit == kBroadcast) {
        // Only writes make sense to every device at once; nobody answers them.
        if (auto* r = std::get_if<Request>(&decoded);
            r && (std::holds_alternative<WriteSingleRegister>(*r) || std::holds_alternative<WriteMultipleRegisters>(*r)))
            (void)service.call(*r);
        return std::nullopt;
    }
    const Reply reply = std::holds_alternative<Request>(decoded) ? service.call(std::get<Request>(decoded))
                                                                 : Reply{std::get<ExceptionCode>(decoded)};
    return encode_rtu(unit, reply_pdu(pdu[0], reply));
}

Task<void> serve_line(std::shared_ptr<Line> line, SlaveService service, Sender<SlaveLogEntry> final_tx) {
    SerialPort& port = line->port;
    spdlog::info("Modbus RTU slave serving {} at {}", port.config().port_name, short_text(port.config()));
    const auto executor = co_await asio::this_coro::executor;

    const auto silence = inter_frame_silence(port.config());
    RtuFramer framer(RtuFramer::Side::Requests);
    asio::steady_timer timer(executor);
    Clock::time_point last_byte{};
    std::optional<std::string> failure;
    std::uint8_t buf[max_rtu_size];

    while (!line->stopping && !failure) {
        // While a frame is incomplete, the silence that would end it is watched for too.
        bool gap = false;
        if (framer.empty()) {
            if (auto ec = co_await port.wait_readable(); ec && ec != asio::error::operation_aborted)
                failure = io_error_text(ec);
        } else {
            timer.expires_at(last_byte + silence);
            auto woke = co_await (port.wait_readable() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
            gap = woke.index() == 1;
        }
        if (line->stopping || failure) break;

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
            auto reply = answer(*frame, service);
            if (!reply) continue;
            // The master may turn its line around only after the request's silence.
            timer.expires_at(last_byte + silence);
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
            if (line->stopping) break;
            if (auto ec = co_await port.write(*reply); ec && ec != asio::error::operation_aborted) {
                failure = io_error_text(ec);
                break;
            }
        }
    }

    (void)port.close();
    if (failure && !line->stopping) spdlog::error("Slave server error: {}", *failure);
    spdlog::info("Slave server stopped");
    final_tx.send(SlaveLogEntry{unix_millis_now(), 0, 0, 0, "Server stopped"});
}

}  // namespace

Result<StartedSlave> start_rtu_slave_server(const SerialConfig& config, std::uint16_t register_count, int* os_error) {
    const auto loop = ServeLoops::shared().next();
    auto port = SerialPort::open(config, loop, os_error);
    if (!port) return std::move(port).take_error();

    auto store = std::make_shared<SlaveState>(register_count);
    auto [log_tx, log_rx] = make_queue<SlaveLogEntry>();
    auto [stop_tx, stop_rx] = make_watch(false);
    // Both tasks on the one thread of the loop: the line needs no lock.
    auto line = std::make_shared<Line>(std::move(port).value(), std::move(stop_rx));
    asio::co_spawn(loop, watch_stop(line), asio::detached);
    asio::co_spawn(loop, serve_line(line, SlaveService(store, log_tx), log_tx), asio::detached);
    return StartedSlave{std::move(store), std::move(stop_tx), std::move(log_rx)};
}

}  // namespace qv::modbus
