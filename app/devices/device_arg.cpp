/*
 * Resolves a command's optional device id, falling back to the default id, either to an existing
 * device or, for a connect, to one added on demand.
 */
#include "app/devices/device_arg.hpp"

namespace qv {

Result<std::shared_ptr<Device>> named_device(DeviceRegistry& devices, const Optional<std::string>& id) {
    const std::string wanted = id.value_or(std::string(kDefaultDevice));
    auto device = devices.find(wanted);
    if (!device) return Err{"No device \"" + wanted + "\""};
    return device;
}

Result<std::shared_ptr<Device>> device_to_connect(DeviceRegistry& devices, const Optional<std::string>& id) {
    const std::string wanted = id.value_or(std::string(kDefaultDevice));
    // Checked first because find_or_add takes the id as given.
    auto valid = check_device_id(wanted);
    if (!valid) return Err{valid.error()};
    return devices.find_or_add(wanted);
}

}  // namespace qv
