#include "modbus/types/records.hpp"

#include "modbus/types/json_forms.hpp"

namespace qv::modbus {

std::string default_bind_addr() { return "0.0.0.0"; }
std::string default_register_area() { return "holding"; }

const char* to_text(RegisterType t) {
    switch (t) {
        case RegisterType::Int16: return "int16";
        case RegisterType::Uint16: return "uint16";
        case RegisterType::Int32: return "int32";
        case RegisterType::Float32: return "float32";
        case RegisterType::Float64: return "float64";
    }
    return "uint16";
}

const char* to_text(Endianness e) {
    switch (e) {
        case Endianness::Big: return "big";
        case Endianness::Little: return "little";
        case Endianness::Swapped: return "swapped";
    }
    return "big";
}

}  // namespace qv::modbus
