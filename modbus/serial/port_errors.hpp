#pragma once
// The words of a serial port that cannot be opened: the system's reason, and what the
// user can do about it where that is clear.
#include <string>
#include <string_view>

namespace qv::modbus {

// "Cannot open {port}: {description}", followed by a hint for a
// missing permission (join the group that owns the device, `device_group`, or dialout
// when that is not known) and for a port that another program holds.
std::string open_error_text(std::string_view port, int error_number, std::string_view device_group = {});

// "Cannot configure {port}: {description}".
std::string configure_error_text(std::string_view port, int error_number);

// The name of the group that owns the file, or "" when it cannot be told.
std::string owning_group(const std::string& path);

}  // namespace qv::modbus
