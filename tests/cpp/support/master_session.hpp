#pragma once
// Driving a ModbusClient from tests: bounded runs of its coroutines, a session with its
// traffic queue, and comparable forms of values and traffic entries.
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/client/modbus_client.hpp"
#include "modbus/client/tcp_master.hpp"
#include "modbus/types/json_forms.hpp"

namespace qv::test {

// Runs a task on the executor and waits for it; nullopt (and a test failure) after the limit.
template <typename T>
std::optional<T> run_task(asio::any_io_executor ex, Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    asio::co_spawn(ex, std::move(task), [promise](std::exception_ptr e, T value) {
        if (e)
            promise->set_exception(e);
        else
            promise->set_value(std::move(value));
    });
    if (future.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "task did not finish within " << limit.count() << " ms";
        return std::nullopt;
    }
    return future.get();
}

struct MasterSession {
    std::shared_ptr<modbus::ModbusClient> client;
    modbus::TrafficReceiver traffic;
};

inline modbus::ModbusConfig loopback_config(std::uint16_t port, modbus::Endianness order = modbus::Endianness::Big,
                                            std::uint8_t unit_id = 1) {
    modbus::ModbusConfig c;
    c.ip = "127.0.0.1";
    c.port = port;
    c.unit_id = unit_id;
    c.endianness = order;
    return c;
}

// The session an opening task yields, with a traffic queue installed; nullopt (and a
// test failure) if it fails.
inline std::optional<MasterSession> adopt_session(asio::any_io_executor ex,
                                                  Task<modbus::Outcome<std::shared_ptr<modbus::ModbusClient>>> opening,
                                                  bool with_traffic = true) {
    auto opened = run_task(ex, std::move(opening));
    if (!opened) return std::nullopt;
    if (auto* e = std::get_if<modbus::MasterError>(&*opened)) {
        ADD_FAILURE() << "connect failed: " << e->text();
        return std::nullopt;
    }
    MasterSession s{std::move(std::get<0>(*opened)), {}};
    if (with_traffic) {
        auto [tx, rx] = make_queue<modbus::TrafficLogEntry>();
        s.client->set_traffic_channel(std::move(tx));
        s.traffic = std::move(rx);
    }
    return s;
}

// A connected TCP session with a traffic queue installed.
inline std::optional<MasterSession> open_session(asio::any_io_executor ex, modbus::ModbusConfig config,
                                                 bool with_traffic = true) {
    return adopt_session(ex, modbus::connect_tcp(std::move(config)), with_traffic);
}

// The task of one call on a session (the client outlives it: the caller waits).
inline Task<std::vector<modbus::ModbusValue>> read_task(modbus::ModbusClient& c, std::vector<modbus::ModbusTag> tags) {
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto reading = c.read(std::move(tags));
    auto read = co_await std::move(reading);
    co_return std::move(read.values);
}
inline Task<modbus::ReadOutcome> read_words_task(modbus::ModbusClient& c, std::vector<modbus::ModbusTag> tags) {
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto reading = c.read_with_words(std::move(tags));
    co_return co_await std::move(reading);
}
inline Task<modbus::Outcome<modbus::Done>> write_task(modbus::ModbusClient& c, modbus::ModbusTag tag,
                                                      modbus::ModbusValue v,
                                                      std::optional<std::uint8_t> function = std::nullopt) {
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto writing = c.write(std::move(tag), v, function);
    co_return co_await std::move(writing);
}

// Reads and returns the numbers; a failed run yields an empty list.
inline std::vector<double> read_numbers(asio::any_io_executor ex, modbus::ModbusClient& c,
                                        std::vector<modbus::ModbusTag> tags,
                                        std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    auto values = run_task(ex, read_task(c, std::move(tags)), limit);
    std::vector<double> out;
    if (!values) return out;
    for (const auto& v : *values) {
        EXPECT_TRUE(std::holds_alternative<double>(v)) << "reads yield Float64 values";
        out.push_back(modbus::to_number(v));
    }
    return out;
}

// The text of a write's failure, or "" when it succeeded.
inline std::string write_error(asio::any_io_executor ex, modbus::ModbusClient& c, modbus::ModbusTag tag,
                               modbus::ModbusValue v, std::chrono::milliseconds limit = std::chrono::seconds(15),
                               std::optional<std::uint8_t> function = std::nullopt) {
    auto r = run_task(ex, write_task(c, std::move(tag), v, function), limit);
    if (!r) return "(no answer)";
    if (auto* e = std::get_if<modbus::MasterError>(&*r)) return e->text();
    return "";
}

inline modbus::ModbusTag make_tag(std::uint16_t address, modbus::RegisterType type = modbus::RegisterType::Uint16,
                                  std::string area = "holding", double scale = 1.0) {
    modbus::ModbusTag t;
    t.name = "T" + std::to_string(address);
    t.address = address;
    t.type = type;
    t.scale = scale;
    t.register_area = std::move(area);
    return t;
}

// A traffic entry without its timestamp: direction, function code, address, data, length.
using Traffic = std::tuple<std::string, int, int, std::string, int>;

inline std::vector<Traffic> drain(modbus::TrafficReceiver& rx) {
    std::vector<Traffic> out;
    for (auto& e : rx.take_all()) out.emplace_back(modbus::to_text(e.direction), e.function_code, e.address, e.data, e.length);
    return out;
}

// Not-a-number compares unequal to itself; here it matches not-a-number.
inline ::testing::AssertionResult numbers_are(const std::vector<double>& got, const std::vector<double>& want) {
    bool ok = got.size() == want.size();
    for (std::size_t i = 0; ok && i < got.size(); ++i) ok = (std::isnan(got[i]) && std::isnan(want[i])) || got[i] == want[i];
    if (ok) return ::testing::AssertionSuccess();
    auto show = [](const std::vector<double>& v) {
        std::string s = "[";
        for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + (std::isnan(v[i]) ? std::string("nan") : std::to_string(v[i]));
        return s + "]";
    };
    return ::testing::AssertionFailure() << "got " << show(got) << ", want " << show(want);
}

inline constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

}  // namespace qv::test
