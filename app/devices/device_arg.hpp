#pragma once
// The optional "device" argument of the master's commands.
#include <memory>
#include <string>

#include "app/devices/device_registry.hpp"
#include "app/optional_arg.hpp"
#include "platform/result.hpp"

namespace qv {

// The device a command names ("default" when it names none); 'No device "x"' when
// there is no such device.
Result<std::shared_ptr<Device>> named_device(DeviceRegistry& devices, const Optional<std::string>& id);
// For a connect: the device named, added when it is new; an error only for an id that
// cannot be one.
Result<std::shared_ptr<Device>> device_to_connect(DeviceRegistry& devices, const Optional<std::string>& id);

}  // namespace qv
