#pragma once
// The serial devices of the system: ttyS ports backed by a real UART, USB adapters
// (ttyUSB), USB modems and CDC devices (ttyACM), and the stable names udev makes for
// them under serial/by-id.
#include <filesystem>
#include <string>
#include <vector>

namespace qv::modbus {

// Where devices and their kernel descriptions are found; tests point both elsewhere.
struct DeviceRoots {
    std::filesystem::path dev = "/dev";
    std::filesystem::path sys = "/sys";
};

// Device paths (dev/ttyUSB0, ...) in natural order, ttyS first, then ttyUSB and ttyACM,
// followed by the by-id names in name order. A ttyS port counts when the kernel ties it
// to a device with a known UART type (every 8250 driver makes ttyS0..31, most without a
// chip behind them). Only names whose device node exists are listed.
std::vector<std::string> list_serial_ports(const DeviceRoots& roots = {});

}  // namespace qv::modbus
