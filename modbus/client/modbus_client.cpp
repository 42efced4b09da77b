#include "modbus/client/modbus_client.hpp"

#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "modbus/client/device_address.hpp"
#include "modbus/client/read_plan.hpp"
#include "modbus/client/traffic_text.hpp"
#include "modbus/link/io_error.hpp"
#include "modbus/tcp/tcp_client_session.hpp"
#include "modbus/types/value_codec.hpp"
#include "platform/clock.hpp"

namespace qv::modbus {

using protocol::Done;
using protocol::Outcome;
using protocol::ProtocolError;

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

RegisterLink::Deadline request_deadline() { return std::chrono::steady_clock::now() + kRequestTimeout; }

}  // namespace

Task<Outcome<std::unique_ptr<ModbusClient>>> ModbusClient::connect(ModbusConfig config) {
    const std::string text = config.ip + ":" + std::to_string(config.port);
    auto endpoint = parse_device_address(text);
    if (!endpoint) co_return ProtocolError::invalid_config(fmt::format("Invalid address '{}': {}", text, endpoint.error()));

    asio::any_io_executor strand = asio::make_strand(co_await asio::this_coro::executor);
    asio::ip::tcp::socket socket(strand);
    auto [ec] = co_await socket.async_connect(*endpoint, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return ProtocolError::connection_failed(io_error_text(ec));

    auto link = std::make_unique<TcpClientSession>(std::move(socket), config.unit_id);
    co_return std::make_unique<ModbusClient>(std::move(strand), std::move(link), config.endianness);
}

ModbusClient::ModbusClient(asio::any_io_executor executor, std::unique_ptr<RegisterLink> link,
                           Endianness endianness)
    : executor_(std::move(executor)), link_(std::move(link)), endianness_(endianness) {}

// A session is discarded between operations (the client slot's lock is held by whoever
// discards it), so nothing of it is pending; the traffic queue closes with its last sender.
ModbusClient::~ModbusClient() = default;

void ModbusClient::set_traffic_channel(TrafficSender tx) {
    TrafficSender previous;
    {
        std::lock_guard lk(traffic_mutex_);
        previous = std::exchange(traffic_tx_, std::move(tx));
    }
    // previous goes here, outside the lock: closing its queue may wake its forwarder.
}

void ModbusClient::log_traffic(std::string_view direction, std::uint8_t function_code, std::uint16_t address,
                               std::string data, std::uint16_t length) {
    std::lock_guard lk(traffic_mutex_);
    if (!traffic_tx_) return;
    traffic_tx_.send(TrafficLogEntry{unix_millis_now(), std::string(direction), function_code, address,
                                     std::move(data), length});
}

Task<AsyncMutex::Guard> ModbusClient::lock_context() {
    // Uncontended (the usual case under the client slot's lock): no extra scheduling hop.
    if (auto guard = context_lock_.try_lock(); guard.owns_lock()) co_return guard;
    co_return co_await context_lock_.lock();
}

Task<std::vector<ModbusValue>> ModbusClient::read(std::vector<ModbusTag> tags) {
    if (tags.empty()) co_return std::vector<ModbusValue>{};
    co_return co_await asio::co_spawn(executor_, read_here(std::move(tags)), asio::use_awaitable);
}

Task<std::vector<ModbusValue>> ModbusClient::read_here(std::vector<ModbusTag> tags) {
    auto guard = co_await lock_context();
    std::vector<ModbusValue> values(tags.size(), ModbusValue{not_a_number});

    for (const ReadRequest& r : plan_reads(tags)) {
        log_traffic("TX", r.function, r.start, read_request_text(r.quantity), r.quantity);
        auto outcome = co_await link_->read_registers(r.function, r.start, r.quantity, request_deadline());
        const auto* words = std::get_if<std::vector<std::uint16_t>>(&outcome);
        if (!words) {
            // The request's tags keep their not-a-number; the next request goes on.
            if (const auto* f = std::get_if<Failure>(&outcome))
                spdlog::debug("read {} x{} at {} failed: {}", r.function, r.quantity, r.start, f->text);
            continue;
        }
        log_traffic("RX", r.function, r.start, register_list_text(*words), static_cast<std::uint16_t>(words->size()));

        for (std::size_t i = r.first_tag; i < r.first_tag + r.tag_count; ++i) {
            const ModbusTag& tag = tags[i];
            const std::size_t at = wire_offset(tag.address) - r.start;
            const std::size_t n = register_count(tag.type);
            if (words->size() < at + n) continue;  // a short answer: this tag has no value
            values[i] = parse_register(std::span(*words).subspan(at, n), tag.type, endianness_) * tag.scale;
        }
    }
    co_return values;
}

Task<Outcome<Done>> ModbusClient::write(ModbusTag tag, ModbusValue value) {
    co_return co_await asio::co_spawn(executor_, write_here(std::move(tag), value), asio::use_awaitable);
}

Task<Outcome<Done>> ModbusClient::write_here(ModbusTag tag, ModbusValue value) {
    auto guard = co_await lock_context();
    const std::uint16_t offset = wire_offset(tag.address);
    std::vector<std::uint16_t> words = value_to_words(tag.type, endianness_, protocol::to_number(value));
    log_traffic("TX", fc::write_multiple_registers, offset, register_list_text(words),
                static_cast<std::uint16_t>(words.size()));

    auto outcome = co_await link_->write_multiple(offset, std::move(words), request_deadline());
    if (std::holds_alternative<Written>(outcome)) co_return Done{};
    if (const auto* code = std::get_if<ExceptionCode>(&outcome))
        co_return ProtocolError::write_failed(
            fmt::format("Device rejected write ({}) — device may not support writes", exception_name(*code)));
    if (std::holds_alternative<TimedOut>(outcome))
        co_return ProtocolError::timeout(fmt::format("Write timeout for tag '{}'", tag.name));
    co_return ProtocolError::write_failed(std::get<Failure>(outcome).text);
}

Task<Outcome<Done>> ModbusClient::disconnect() {
    co_return co_await asio::co_spawn(executor_, disconnect_here(), asio::use_awaitable);
}

Task<Outcome<Done>> ModbusClient::disconnect_here() {
    auto guard = co_await lock_context();
    auto closed = link_->close();
    if (!closed) co_return ProtocolError::protocol(closed.error());
    co_return Done{};
}

}  // namespace qv::modbus
