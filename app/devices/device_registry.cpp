/*
 * Holds the devices in a vector behind one mutex and finds them by a linear scan on the id.
 * Devices are handed out as shared pointers, so one that is removed lives on while a command still
 * holds it.
 */
#include "app/devices/device_registry.hpp"

#include <algorithm>

namespace qv {

namespace {
constexpr std::size_t kLongestId = 64;

// Plain ASCII ranges, independent of the locale; the bytes of an accented UTF-8 letter fail.
bool id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}
}  // namespace

DeviceRegistry::DeviceRegistry() { devices_.push_back(std::make_shared<Device>(std::string(kDefaultDevice))); }

std::shared_ptr<Device> DeviceRegistry::find(std::string_view id) const {
    std::lock_guard lk(m_);
    for (const auto& d : devices_)
        if (d->id() == id) return d;
    return nullptr;
}

std::shared_ptr<Device> DeviceRegistry::find_or_add(std::string_view id) {
    std::lock_guard lk(m_);
    // Search and insertion share one lock, so two simultaneous calls with a new id get the same
    // device.
    for (const auto& d : devices_)
        if (d->id() == id) return d;
    return devices_.emplace_back(std::make_shared<Device>(std::string(id)));
}

std::shared_ptr<Device> DeviceRegistry::remove(std::string_view id) {
    std::lock_guard lk(m_);
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->id() == id; });
    if (it == devices_.end()) return nullptr;
    auto removed = std::move(*it);
    devices_.erase(it);
    return removed;
}

std::vector<std::shared_ptr<Device>> DeviceRegistry::all() const {
    std::lock_guard lk(m_);
    // A copy of the list, which the caller can walk without the lock while devices come and go.
    return devices_;
}

Result<void> check_device_id(std::string_view id) {
    if (id.empty()) return Err{"A device id may not be empty"};
    if (id.size() > kLongestId) return Err{"A device id is at most 64 characters long"};
    if (!std::all_of(id.begin(), id.end(), id_char))
        return Err{"A device id holds only letters, digits, \"_\", \".\" and \"-\""};
    return {};
}

}  // namespace qv
