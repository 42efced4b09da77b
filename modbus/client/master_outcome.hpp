#pragma once
// What a master operation hands back: its value or the error it reports, each error
// reading as one text for the page.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "modbus/types/records.hpp"

namespace qv::modbus {

struct MasterError {
    enum class Kind { ConnectionFailed, Timeout, ReadFailed, WriteFailed, NotConnected, InvalidConfig, Protocol };

    Kind kind;
    std::string payload;  // empty for NotConnected

    static MasterError connection_failed(std::string p) { return {Kind::ConnectionFailed, std::move(p)}; }
    static MasterError timeout(std::string p) { return {Kind::Timeout, std::move(p)}; }
    static MasterError read_failed(std::string p) { return {Kind::ReadFailed, std::move(p)}; }
    static MasterError write_failed(std::string p) { return {Kind::WriteFailed, std::move(p)}; }
    static MasterError not_connected() { return {Kind::NotConnected, {}}; }
    static MasterError invalid_config(std::string p) { return {Kind::InvalidConfig, std::move(p)}; }
    static MasterError protocol(std::string p) { return {Kind::Protocol, std::move(p)}; }

    // "Connection failed: {}", "Timeout: {}", ... "Not connected".
    std::string text() const;
};

template <typename T>
using Outcome = std::variant<T, MasterError>;  // index 0: success

struct Done {};

struct ReadOutcome {
    std::vector<ModbusValue> values;  // one per tag; not-a-number where none came
    // The first failure of the read's requests, or why none was sent; the read fails as
    // a whole when it has one and no request was answered.
    std::optional<ReadFailure> failure;
    bool answered = false;
    // With read_with_words: per tag, the register words its value was decoded from, as
    // they came off the wire (one word of 0 or 1 per bit; none without a value).
    std::vector<std::vector<std::uint16_t>> words;
};

// Uint16, Int16 and Int32 convert exactly, Float32 widens exactly, Float64 is unchanged.
inline double to_number(const ModbusValue& v) {
    return std::visit([](auto x) { return static_cast<double>(x); }, v);
}

}  // namespace qv::modbus
