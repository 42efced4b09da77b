#pragma once
// The settings of a serial line as the page sends them:
// {"port_name", "baud_rate", "data_bits" (7 or 8), "stop_bits" (1 or 2), "parity"
// ("none", "even" or "odd")}. Only the port name is required; the rest default to 9600
// baud, 8 data bits, no parity, 1 stop bit.
#include <cstdint>
#include <string>

#include "platform/json/read.hpp"
#include "platform/json/write.hpp"

namespace qv::modbus {

enum class Parity { None, Even, Odd };

struct SerialConfig {
    std::string port_name;
    std::uint32_t baud_rate = 9600;
    std::uint8_t data_bits = 8;
    std::uint8_t stop_bits = 1;
    Parity parity = Parity::None;
};

const char* to_text(Parity p);  // "none", "even", "odd"

// The line settings without the port: {"baud_rate", "data_bits", "stop_bits", "parity"}.
Json line_settings_json(const SerialConfig& c);

// 9600 8N1, 19200 8E1: how people write a line's settings.
std::string short_text(const SerialConfig& c);

}  // namespace qv::modbus

namespace qv::json {
template <> struct Read<modbus::Parity> { static Result<modbus::Parity> from(const Value&); };
template <> struct Read<modbus::SerialConfig> { static Result<modbus::SerialConfig> from(const Value&); };
template <> struct Write<modbus::SerialConfig> { static Json to(const modbus::SerialConfig&); };
}  // namespace qv::json
