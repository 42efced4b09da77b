/*
 * Guards what the device list shows with one mutex: a listing copies all its fields under a single
 * lock, so no field is read half replaced.
 */
#include "app/devices/device.hpp"

namespace qv {

Json Device::listing() const {
    std::lock_guard lk(m_);
    return Json{{"device", id_}, {"name", name_}, {"state", modbus::to_text(state_)}, {"config", config_}};
}

void Device::set_name(std::string name) {
    std::lock_guard lk(m_);
    name_ = std::move(name);
}

void Device::set_state(modbus::LinkState state) {
    std::lock_guard lk(m_);
    state_ = state;
}

void Device::set_config(Json config) {
    std::lock_guard lk(m_);
    config_ = std::move(config);
}

}  // namespace qv
