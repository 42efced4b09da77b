#pragma once
// The slave's four data tables and the words the log and the commands use for them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::modbus {

enum class Area : std::uint8_t { Coil, Discrete, Input, Holding };

inline constexpr Area all_areas[] = {Area::Coil, Area::Discrete, Area::Input, Area::Holding};

// Coils and discrete inputs hold one bit (0 or 1) per address.
constexpr bool is_bits(Area a) { return a == Area::Coil || a == Area::Discrete; }

// The commands' names: "coil", "discrete", "input", "holding".
std::string_view area_name(Area a);
std::optional<Area> area_from_name(std::string_view name);

// The log's words: "coil" / "coils", "holding register" / "holding registers".
std::string_view area_singular(Area a);
std::string_view area_plural(Area a);

}  // namespace qv::modbus
