#pragma once
// A template's register map as `quorvik-sim --list --map ID` prints it: one line per
// quantity with the offset of its first register on the wire, its name, type and unit
// (gauges float32 in two registers, counters uint64 in four, most significant word first).
#include <string>

#include "modbus/types/records.hpp"

namespace qv::sim {

enum class MapFormat { Table, Csv };

std::string template_map(const modbus::SimDeviceProfile& profile, MapFormat format);

}  // namespace qv::sim
