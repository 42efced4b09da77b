/*
 * Turns serial line settings into text and JSON and reads them back from JSON. One table,
 * kSerialConfigFields, drives both reading and writing of the whole record, so the key names
 * cannot drift apart. The numeric fields go through readers that check the value before storing
 * it.
 */
#include "modbus/serial/serial_config.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/json/field_table.hpp"

namespace qv::modbus {

const char* to_text(Parity p) {
    switch (p) {
        case Parity::None: return "none";
        case Parity::Even: return "even";
        case Parity::Odd: return "odd";
    }
    return "none";
}

Json line_settings_json(const SerialConfig& c) {
    // Written whole and then trimmed, so a field added to the table appears here too.
    Json j = json::write(c);
    j.erase("port_name");
    return j;
}

std::string short_text(const SerialConfig& c) {
    // 9600 baud, 7 data bits, even parity and 1 stop bit give "9600 7E1".
    const char parity = c.parity == Parity::None ? 'N' : c.parity == Parity::Even ? 'E' : 'O';
    return fmt::format("{} {}{}{}", c.baud_rate, unsigned{c.data_bits}, parity, unsigned{c.stop_bits});
}

}  // namespace qv::modbus

namespace qv::json {

using modbus::Parity;
using modbus::SerialConfig;

namespace {

// An unsigned 8-bit field that takes only the listed values.
template <std::uint8_t SerialConfig::*M, std::uint8_t A, std::uint8_t B>
std::optional<std::string> read_either(const Value& v, void* record) {
    // nullopt means success; the record is touched only after both checks. With 7 and 8 as the
    // choices, a 6 is refused with "7 or 8".
    auto r = read<std::uint8_t>(v);
    if (!r) return std::move(r).take_error().text;
    if (*r != A && *r != B) return invalid_value(v, fmt::format("{} or {}", unsigned{A}, unsigned{B}));
    static_cast<SerialConfig*>(record)->*M = *r;
    return std::nullopt;
}

std::optional<std::string> read_baud_rate(const Value& v, void* record) {
    auto r = read<std::uint32_t>(v);
    if (!r) return std::move(r).take_error().text;
    // Only 0 is refused here. A rate such as 12345 passes and fails later, when the port is
    // opened.
    if (*r == 0) return invalid_value(v, "a baud rate above 0");
    static_cast<SerialConfig*>(record)->baud_rate = *r;
    return std::nullopt;
}

constexpr std::array kSerialConfigFields{
    field<&SerialConfig::port_name>("port_name", Presence::Required),
    checked_field<&SerialConfig::baud_rate>("baud_rate", Presence::Defaulted, &read_baud_rate),
    checked_field<&SerialConfig::data_bits>("data_bits", Presence::Defaulted, &read_either<&SerialConfig::data_bits, 7, 8>),
    checked_field<&SerialConfig::stop_bits>("stop_bits", Presence::Defaulted, &read_either<&SerialConfig::stop_bits, 1, 2>),
    field<&SerialConfig::parity>("parity", Presence::Defaulted),
};

}  // namespace

Result<Parity> Read<Parity>::from(const Value& v) {
    static const std::string expected = one_of({"none", "even", "odd"});
    if (!v.is_string()) return Err{invalid_type(v, expected)};
    // Comparing with to_text keeps the names read equal to the names written. A new parity must be
    // added to this list and to the expected text.
    for (Parity p : {Parity::None, Parity::Even, Parity::Odd}) {
        if (v.string == modbus::to_text(p)) return p;
    }
    return Err{unknown_variant(v.string, expected)};
}

Result<SerialConfig> Read<SerialConfig>::from(const Value& v) {
    return read_struct<SerialConfig>(v, "SerialConfig", kSerialConfigFields);
}

Json Write<SerialConfig>::to(const SerialConfig& c) { return write_struct(c, kSerialConfigFields); }

}  // namespace qv::json
