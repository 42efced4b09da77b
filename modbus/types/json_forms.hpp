#pragma once
// JSON forms of the records: readers for what arrives from the page, writers for what
// goes to it (keys in the stated order).
#include "modbus/types/records.hpp"
#include "platform/json/read.hpp"

namespace qv::json {
template <> struct Read<modbus::RegisterType> { static Result<modbus::RegisterType> from(const Value&); };
template <> struct Read<modbus::Endianness> { static Result<modbus::Endianness> from(const Value&); };
// A tag's overrides: null (and, for the word order, "session") read as absent.
template <> struct Read<std::optional<modbus::Endianness>> { static Result<std::optional<modbus::Endianness>> from(const Value&); };
template <> struct Read<std::optional<std::uint8_t>> { static Result<std::optional<std::uint8_t>> from(const Value&); };
template <> struct Read<modbus::WriteFunction> { static Result<modbus::WriteFunction> from(const Value&); };
// A number, or a decimal integer as text for values beyond a double's exact range.
template <> struct Read<modbus::ModbusValue> { static Result<modbus::ModbusValue> from(const Value&); };
template <> struct Read<modbus::ModbusConfig> { static Result<modbus::ModbusConfig> from(const Value&); };
template <> struct Read<modbus::SessionOptions> { static Result<modbus::SessionOptions> from(const Value&); };
template <> struct Read<modbus::ModbusTag> { static Result<modbus::ModbusTag> from(const Value&); };
template <> struct Read<modbus::SlaveConfig> { static Result<modbus::SlaveConfig> from(const Value&); };
template <> struct Read<modbus::TlsSettings> { static Result<modbus::TlsSettings> from(const Value&); };
// Absent or null: plain Modbus TCP.
template <> struct Read<std::optional<modbus::TlsSettings>> { static Result<std::optional<modbus::TlsSettings>> from(const Value&); };
template <> struct Read<modbus::SimRegisterDef> { static Result<modbus::SimRegisterDef> from(const Value&); };
template <> struct Read<modbus::SimDeviceProfile> { static Result<modbus::SimDeviceProfile> from(const Value&); };
}  // namespace qv::json

namespace qv::modbus {
const char* to_text(RegisterType t);  // "int16" ...
const char* to_text(Endianness e);    // "big" ...
const char* to_text(WriteFunction w);  // "multiple", "single"
const char* to_text(TrafficDirection d);  // "TX", "RX"
const char* to_text(TrafficOutcome o);    // "request", "answer", "exception", "timeout", "error"
const char* to_text(SlaveLogKind k);  // "request", "change", "error", "info"
const char* to_text(FailureKind k);    // "exception", "timeout", "lost", "malformed", "refused"

// {"Float64": 230.5}, non-finite payloads as null; {"Int64": "-5"} and {"UInt64": "5"}
// as decimal text, which a JavaScript number could not hold exactly.
Json to_json(const ModbusValue& v);
Json to_json(const std::vector<ModbusValue>& values);
// [{"value": <value>, "words": [w, ...]}, ...]: each value with its register words.
Json to_json(const std::vector<ModbusValue>& values, const std::vector<std::vector<std::uint16_t>>& words);
// The frame as upper-case hex pairs separated by spaces ("" for none).
Json to_json(const TrafficLogEntry& e);
// "exceptions" is an object keyed by the code as two hex digits: {"02": 3}.
Json to_json(const MasterStats& s);
Json to_json(const SlaveLogEntry& e);
// {"kind", "code", "function", "address", "count", "unit_id", "text"}
Json to_json(const ReadFailure& f);
Json to_json(const ScanResult& r);
Json to_json(const SimRegisterDef& d);
Json to_json(const SimDeviceProfile& p);
}  // namespace qv::modbus
