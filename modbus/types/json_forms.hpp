#pragma once
// JSON forms of the records: readers for what arrives from the page, writers for what
// goes to it (keys in the stated order).
#include "modbus/types/records.hpp"
#include "platform/json/read.hpp"

namespace qv::json {
template <> struct Read<modbus::RegisterType> { static Result<modbus::RegisterType> from(const Value&); };
template <> struct Read<modbus::Endianness> { static Result<modbus::Endianness> from(const Value&); };
template <> struct Read<modbus::ModbusConfig> { static Result<modbus::ModbusConfig> from(const Value&); };
template <> struct Read<modbus::ModbusTag> { static Result<modbus::ModbusTag> from(const Value&); };
template <> struct Read<modbus::SlaveConfig> { static Result<modbus::SlaveConfig> from(const Value&); };
template <> struct Read<modbus::SimRegisterDef> { static Result<modbus::SimRegisterDef> from(const Value&); };
template <> struct Read<modbus::SimDeviceProfile> { static Result<modbus::SimDeviceProfile> from(const Value&); };
}  // namespace qv::json

namespace qv::modbus {
const char* to_text(RegisterType t);  // "int16" ...
const char* to_text(Endianness e);    // "big" ...

Json to_json(const ModbusValue& v);  // {"Float64": 230.5}; non-finite payloads as null
Json to_json(const std::vector<ModbusValue>& values);
Json to_json(const TrafficLogEntry& e);
Json to_json(const SlaveLogEntry& e);
Json to_json(const ScanResult& r);
Json to_json(const SimRegisterDef& d);
Json to_json(const SimDeviceProfile& p);
}  // namespace qv::modbus
