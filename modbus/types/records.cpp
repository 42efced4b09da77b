/*
 * Gives the enums of the records their lower-case or TX/RX texts, and supplies the default bind
 * address and register area that SlaveConfig and ModbusTag start with. Each to_text returns a
 * string literal, so the pointer stays valid for the whole run and must not be freed. The switches
 * have no default label, which lets a compiler warn when a new enumerator has no text; the return
 * after each switch covers a value outside the enumerators.
 */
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
        case RegisterType::Bool: return "bool";
        case RegisterType::Uint32: return "uint32";
        case RegisterType::Int64: return "int64";
        case RegisterType::Uint64: return "uint64";
    }
    // Reached only by a value cast from outside the enum; it reads as ModbusTag's default type.
    return "uint16";
}

const char* to_text(Endianness e) {
    switch (e) {
        case Endianness::Big: return "big";
        case Endianness::Little: return "little";
        case Endianness::Swapped: return "swapped";
        case Endianness::LittleSwapped: return "little_swapped";
    }
    return "big";
}

// Anything other than Single reads as "multiple".
const char* to_text(WriteFunction w) { return w == WriteFunction::Single ? "single" : "multiple"; }

const char* to_text(TrafficDirection d) { return d == TrafficDirection::TX ? "TX" : "RX"; }

const char* to_text(TrafficOutcome o) {
    switch (o) {
        case TrafficOutcome::Request: return "request";
        case TrafficOutcome::Answer: return "answer";
        case TrafficOutcome::Exception: return "exception";
        case TrafficOutcome::Timeout: return "timeout";
        case TrafficOutcome::Error: return "error";
    }
    return "error";
}

const char* to_text(SlaveLogKind k) {
    switch (k) {
        case SlaveLogKind::Request: return "request";
        case SlaveLogKind::Change: return "change";
        case SlaveLogKind::Error: return "error";
        case SlaveLogKind::Info: return "info";
    }
    return "info";
}

const char* to_text(FailureKind k) {
    switch (k) {
        case FailureKind::Exception: return "exception";
        case FailureKind::Timeout: return "timeout";
        case FailureKind::Lost: return "lost";
        case FailureKind::Malformed: return "malformed";
        case FailureKind::Refused: return "refused";
    }
    // Matches the kind a fresh ReadFailure starts with.
    return "lost";
}

}  // namespace qv::modbus
