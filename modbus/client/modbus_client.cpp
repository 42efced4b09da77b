#include "modbus/client/modbus_client.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "modbus/client/device_address.hpp"
#include "modbus/client/read_plan.hpp"
#include "modbus/client/traffic_text.hpp"
#include "modbus/codec/request_codec.hpp"
#include "modbus/link/io_error.hpp"
#include "modbus/link/link_answers.hpp"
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

// What a read request brought: one word per register, or per bit (0 or 1), and the
// traffic text of the answer.
struct Answer {
    std::vector<std::uint16_t> words;
    std::string text;
};

// The list an answer carries; nothing when the request failed (its tags keep their
// not-a-number, the next request goes on).
template <typename T>
std::optional<std::vector<T>> taken(const ReadRequest& r, ClientOutcome<std::vector<T>> outcome) {
    if (auto* list = std::get_if<std::vector<T>>(&outcome)) return std::move(*list);
    if (const auto* f = std::get_if<Failure>(&outcome))
        spdlog::debug("read {} x{} at {} failed: {}", r.function, r.quantity, r.start, f->text);
    return std::nullopt;
}

std::optional<Answer> answer_of(const ReadRequest& r, ClientOutcome<ReplyPdu> reply) {
    if (reads_bits(r.function)) {
        auto bits = taken(r, bits_answer(std::move(reply), r.quantity));
        if (!bits) return std::nullopt;
        return Answer{{bits->begin(), bits->end()}, bit_list_text(*bits)};
    }
    auto words = taken(r, read_answer(std::move(reply)));
    if (!words) return std::nullopt;
    std::string text = register_list_text(*words);
    return Answer{std::move(*words), std::move(text)};
}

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
    co_return std::make_unique<ModbusClient>(std::move(strand), std::move(link), config.endianness,
                                             config.write_function);
}

ModbusClient::ModbusClient(asio::any_io_executor executor, std::unique_ptr<RegisterLink> link,
                           Endianness endianness, WriteFunction write_function)
    : executor_(std::move(executor)),
      link_(std::move(link)),
      endianness_(endianness),
      single_writes_(write_function == WriteFunction::Single) {}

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

    for (const ReadRequest& r : plan_reads(tags, {link_->unit_id(), endianness_})) {
        log_traffic("TX", r.function, r.start, read_request_text(r.quantity), r.quantity);
        // Made first and awaited by name: README "g++ 12 and coroutines".
        auto asking = link_->transact(r.unit_id, read_request_pdu(r.function, r.start, r.quantity), request_deadline());
        auto reply = co_await std::move(asking);
        auto answer = answer_of(r, std::move(reply));
        if (!answer) continue;
        const std::vector<std::uint16_t>& words = answer->words;
        log_traffic("RX", r.function, r.start, answer->text, static_cast<std::uint16_t>(words.size()));
        // Each value is matched to its tag by offset within the request's answer; a
        // bit-area tag is one bit whatever its type.
        const bool bits = reads_bits(r.function);
        for (std::size_t i = r.first_tag; i < r.first_tag + r.tag_count; ++i) {
            const ModbusTag& tag = tags[i];
            const RegisterType type = bits ? RegisterType::Bool : tag.type;
            const std::size_t at = tag.address - r.start;
            const std::size_t n = register_count(type);
            if (words.size() < at + n) continue;  // a short answer: this tag has no value
            values[i] = decode_value(std::span(words).subspan(at, n), type, r.endianness, tag.scale);
        }
    }
    co_return values;
}

Task<Outcome<Done>> ModbusClient::write(ModbusTag tag, ModbusValue value) {
    co_return co_await asio::co_spawn(executor_, write_here(std::move(tag), value), asio::use_awaitable);
}

Task<ClientOutcome<Written>> ModbusClient::send_write(std::uint8_t unit, Pdu request, std::uint16_t address) {
    const std::uint8_t function = request[0];
    auto sending = link_->transact(unit, request, request_deadline());
    auto reply = co_await std::move(sending);
    if (function == fc::write_multiple_registers) {
        const std::size_t count = (request[3] << 8) | request[4];
        co_return write_answer(std::move(reply), address, count);
    }
    co_return echo_answer(std::move(reply), request);
}

Task<Outcome<Done>> ModbusClient::write_here(ModbusTag tag, ModbusValue value) {
    auto guard = co_await lock_context();
    const std::uint8_t area = read_function(tag.register_area);
    if (area == fc::read_input_registers || area == fc::read_discrete_inputs)
        co_return ProtocolError::write_failed(
            fmt::format("Tag '{}' is in the {}, which are read-only: nothing was sent", tag.name,
                        area == fc::read_input_registers ? "input registers" : "discrete inputs"));

    const std::uint16_t offset = tag.address;
    const std::uint8_t unit = tag.unit_id.value_or(link_->unit_id());
    ClientOutcome<Written> outcome = TimedOut{};
    if (area == fc::read_coils) {
        const bool on = protocol::to_number(value) != 0;
        const std::uint16_t word = on ? 0xFF00 : 0x0000;
        log_traffic("TX", fc::write_single_coil, offset, register_list_text(std::span(&word, 1)), 1);
        auto writing = send_write(unit, write_single_coil_pdu(offset, on), offset);
        outcome = co_await std::move(writing);
    } else {
        const std::vector<std::uint16_t> words =
            value_to_words(tag.type, tag.endianness.value_or(endianness_), value);
        const auto count = static_cast<std::uint16_t>(words.size());
        const bool single = words.size() == 1;
        if (!(single && single_writes_)) {
            log_traffic("TX", fc::write_multiple_registers, offset, register_list_text(words), count);
            auto writing = send_write(unit, write_multiple_registers_pdu(offset, words), offset);
            outcome = co_await std::move(writing);
        }
        // A device that knows no function 16 gets its one-register values with 6, now and
        // from then on.
        const auto* code = std::get_if<ExceptionCode>(&outcome);
        const bool refused_16 = !single_writes_ && code && *code == ExceptionCode::IllegalFunction;
        if (single && (single_writes_ || refused_16)) {
            if (refused_16) {
                spdlog::info("device refused function 16; one-register writes use function 6 from now on");
                single_writes_ = true;
            }
            log_traffic("TX", fc::write_single_register, offset, register_list_text(words), 1);
            auto writing = send_write(unit, write_single_register_pdu(offset, words[0]), offset);
            outcome = co_await std::move(writing);
        }
    }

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
