/*
 * Maps the four tables to their words and command names back to tables; the return after each
 * switch serves holding registers and also any value outside the enum.
 */
#include "modbus/server/slave_area.hpp"

namespace qv::modbus {

std::string_view area_name(Area a) {
    switch (a) {
        case Area::Coil: return "coil";
        case Area::Discrete: return "discrete";
        case Area::Input: return "input";
        case Area::Holding: break;
    }
    return "holding";
}

// Searches through area_name() itself, so the two directions cannot disagree. The match is exact:
// "Coil" or an empty name gives nothing.
std::optional<Area> area_from_name(std::string_view name) {
    for (Area a : all_areas)
        if (area_name(a) == name) return a;
    return std::nullopt;
}

std::string_view area_singular(Area a) {
    switch (a) {
        case Area::Coil: return "coil";
        case Area::Discrete: return "discrete input";
        case Area::Input: return "input register";
        case Area::Holding: break;
    }
    return "holding register";
}

std::string_view area_plural(Area a) {
    switch (a) {
        case Area::Coil: return "coils";
        case Area::Discrete: return "discrete inputs";
        case Area::Input: return "input registers";
        case Area::Holding: break;
    }
    return "holding registers";
}

}  // namespace qv::modbus
