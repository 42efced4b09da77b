#pragma once
// The master's devices by id, in the order they were added. "default" is there from the
// start, so commands that name no device act on it as they did before devices existed.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/devices/device.hpp"
#include "platform/result.hpp"

namespace qv {

inline constexpr std::string_view kDefaultDevice = "default";

class DeviceRegistry {
public:
    DeviceRegistry();

    // Null when no device has that id.
    std::shared_ptr<Device> find(std::string_view id) const;
    // The device of that id, added at the end when it is new.
    std::shared_ptr<Device> find_or_add(std::string_view id);
    // The device taken out of the list; null when there was none.
    std::shared_ptr<Device> remove(std::string_view id);
    std::vector<std::shared_ptr<Device>> all() const;

private:
    mutable std::mutex m_;
    std::vector<std::shared_ptr<Device>> devices_;
};

// 1 to 64 characters of letters, digits and "_.-"; the error says what is wrong in the
// user's words.
Result<void> check_device_id(std::string_view id);

}  // namespace qv
