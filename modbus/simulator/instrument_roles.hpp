#pragma once
// The quantities an instrument's model knows by their template "role", and where each
// sits in a profile's definitions.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "modbus/types/records.hpp"

namespace qv::modbus {

enum class Role : std::size_t {
    VoltageL1, VoltageL2, VoltageL3,
    CurrentL1, CurrentL2, CurrentL3,
    ActivePower, ReactivePower, ApparentPower, PowerFactor, Frequency,
    EnergyImport, EnergyExport, EnergyToday, EnergyTotal, OperatingHours,
    DcVoltageA, DcVoltageB, DcCurrentA, DcCurrentB, DcPower, Efficiency, Irradiance, Temperature,
    // setpoints
    CtRatio, EnergyReset, PowerLimit, PowerFactorSetpoint,
    Count
};

inline constexpr std::size_t kRoleCount = static_cast<std::size_t>(Role::Count);

// "voltage_l1", "power_limit", ...
std::optional<Role> role_from_name(std::string_view name);
std::string_view role_name(Role role);

// Definition index of each role the profile names (the first definition naming it).
class RoleIndex {
public:
    explicit RoleIndex(const SimDeviceProfile& profile);
    std::optional<std::size_t> operator[](Role r) const { return at_[static_cast<std::size_t>(r)]; }
    bool has(Role r) const { return at_[static_cast<std::size_t>(r)].has_value(); }

private:
    std::array<std::optional<std::size_t>, kRoleCount> at_{};
};

}  // namespace qv::modbus
