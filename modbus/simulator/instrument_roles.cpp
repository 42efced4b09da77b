/*
 * Ties the role names used in templates to the Role enum by position in one table, and builds from
 * a profile the index through which the model finds its quantities.
 */
#include "modbus/simulator/instrument_roles.hpp"

namespace qv::modbus {

namespace {
// Must stay in the order of the enum, since both lookups convert between position and Role by a
// cast.
constexpr std::array<std::string_view, kRoleCount> kNames{
    "voltage_l1",     "voltage_l2",     "voltage_l3",     "current_l1",   "current_l2",   "current_l3",
    "active_power",   "reactive_power", "apparent_power", "power_factor", "frequency",    "energy_import",
    "energy_export",  "energy_today",   "energy_total",   "operating_hours", "dc_voltage_a", "dc_voltage_b",
    "dc_current_a",   "dc_current_b",   "dc_power",       "efficiency",   "irradiance",   "temperature",
    "ct_ratio",       "energy_reset",   "power_limit",    "power_factor_setpoint",
};
}  // namespace

std::optional<Role> role_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kRoleCount; ++i)
        if (kNames[i] == name) return static_cast<Role>(i);
    return std::nullopt;
}

std::string_view role_name(Role role) { return kNames[static_cast<std::size_t>(role)]; }

RoleIndex::RoleIndex(const SimDeviceProfile& profile) {
    for (std::size_t i = 0; i < profile.registers.size(); ++i) {
        const auto role = role_from_name(profile.registers[i].role);
        // A role that is already placed is kept, so a later definition repeating it is ignored;
        // unknown names are skipped.
        if (role && !at_[static_cast<std::size_t>(*role)]) at_[static_cast<std::size_t>(*role)] = i;
    }
}

}  // namespace qv::modbus
