#pragma once
// Finding the line settings a device answers on: each candidate setting is tried with a
// read of holding register 0 from the unit, and the first that brings a valid answer
// (a normal or an exception answer: either way the device is there) wins.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modbus/serial/serial_config.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

// The 48 settings of 8 data bits: the page's baud rates with no, even or odd parity and
// 1 or 2 stop bits, most common first: 9600 and 19200 at 8N1 and 8E1, then the faster
// rates, then the slower ones, then the other framings at every rate.
std::vector<SerialConfig> detection_order();

// How long one try waits for its answer: the request and the answer on the wire, the
// silences around them, and time for the device to turn around.
std::chrono::milliseconds try_limit(const SerialConfig& c);

struct DetectPlan {
    std::vector<SerialConfig> candidates = detection_order();  // their port names are ignored
    std::optional<std::chrono::milliseconds> per_try;           // default: try_limit() of each
};

// Opens the port once and tries the candidates in order on it. Yields the winning
// setting (with the port's name), or nothing when no candidate got an answer. Fails
// when the port cannot be opened (its text, serial_port.hpp), or when it fails while
// being tried, and for unit 0 (the broadcast address, which no device answers). Runs on
// a thread of its own; the caller's task waits for it.
Task<Result<std::optional<SerialConfig>>> auto_detect(std::string port_name, std::uint8_t unit_id,
                                                      DetectPlan plan = {});

}  // namespace qv::modbus
