#pragma once
// JSON forms of the records: readers for what arrives from the page, writers for what
// goes to it. Each record's reader and writer come from one table of its fields
// (json_records.cpp), so both spell its keys alike, in the order of the record.
#include "modbus/types/records.hpp"
#include "platform/json/read.hpp"
#include "platform/json/write.hpp"

namespace qv::json {
template <> struct Read<modbus::RegisterType> { static Result<modbus::RegisterType> from(const Value&); };
template <> struct Read<modbus::Endianness> { static Result<modbus::Endianness> from(const Value&); };
// A tag's overrides: null (and, for the word order, "session") read as absent.
template <> struct Read<std::optional<modbus::Endianness>> { static Result<std::optional<modbus::Endianness>> from(const Value&); };
template <> struct Read<std::optional<std::uint8_t>> { static Result<std::optional<std::uint8_t>> from(const Value&); };
template <> struct Read<modbus::WriteFunction> { static Result<modbus::WriteFunction> from(const Value&); };
// A number, or a decimal integer as text for values beyond a double's exact range.
template <> struct Read<modbus::ModbusValue> { static Result<modbus::ModbusValue> from(const Value&); };
// Absent or null: plain Modbus TCP.
template <> struct Read<std::optional<modbus::TlsSettings>> { static Result<std::optional<modbus::TlsSettings>> from(const Value&); };
template <> struct Read<modbus::TrafficDirection> { static Result<modbus::TrafficDirection> from(const Value&); };
template <> struct Read<modbus::TrafficOutcome> { static Result<modbus::TrafficOutcome> from(const Value&); };
template <> struct Read<modbus::SlaveLogKind> { static Result<modbus::SlaveLogKind> from(const Value&); };
template <> struct Read<modbus::FailureKind> { static Result<modbus::FailureKind> from(const Value&); };

// The records, each both ways through its table.
#define QV_RECORD_FORMS(Record)                                                    \
    template <> struct Read<Record> { static Result<Record> from(const Value&); }; \
    template <> struct Write<Record> { static Json to(const Record&); };
QV_RECORD_FORMS(modbus::TlsSettings)
QV_RECORD_FORMS(modbus::ModbusConfig)
QV_RECORD_FORMS(modbus::SessionOptions)
QV_RECORD_FORMS(modbus::ModbusTag)
QV_RECORD_FORMS(modbus::SlaveConfig)
QV_RECORD_FORMS(modbus::SimRegisterDef)
QV_RECORD_FORMS(modbus::SimDeviceProfile)
// "frame" as upper-case hex pairs separated by spaces ("" for none).
QV_RECORD_FORMS(modbus::TrafficLogEntry)
QV_RECORD_FORMS(modbus::MasterStats::ResponseTimes)
// "exceptions" is an object keyed by the code as two hex digits: {"02": 3}.
QV_RECORD_FORMS(modbus::MasterStats)
QV_RECORD_FORMS(modbus::SlaveLogEntry)
// {"kind", "code", "function", "address", "count", "unit_id", "text"}
QV_RECORD_FORMS(modbus::ReadFailure)
QV_RECORD_FORMS(modbus::ScanResult)
#undef QV_RECORD_FORMS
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
// A record as its table writes it (json::Write above).
template <typename Record>
    requires requires(const Record& r) { json::Write<Record>::to(r); } && std::is_class_v<Record>
Json to_json(const Record& r) {
    return json::Write<Record>::to(r);
}
}  // namespace qv::modbus
