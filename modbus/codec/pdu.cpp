/*
 * Gives exception codes a printable name and reads the function code off a request of whichever
 * type.
 */
#include "modbus/codec/pdu.hpp"

#include "modbus/codec/bytes.hpp"

namespace qv::modbus {

std::string exception_name(ExceptionCode code) {
    switch (code) {
        case ExceptionCode::IllegalFunction: return "IllegalFunction";
        case ExceptionCode::IllegalDataAddress: return "IllegalDataAddress";
        case ExceptionCode::IllegalDataValue: return "IllegalDataValue";
        case ExceptionCode::ServerDeviceFailure: return "ServerDeviceFailure";
        case ExceptionCode::Acknowledge: return "Acknowledge";
        case ExceptionCode::ServerDeviceBusy: return "ServerDeviceBusy";
        case ExceptionCode::MemoryParityError: return "MemoryParityError";
        case ExceptionCode::GatewayPathUnavailable: return "GatewayPathUnavailable";
        case ExceptionCode::GatewayTargetDevice: return "GatewayTargetDevice";
    }
    // A byte without a name, such as 7, matches no case and becomes "Custom(7)"; the cast makes it
    // a number for the text.
    return detail::text("Custom(", static_cast<unsigned>(code), ")");
}

std::uint8_t function_of(const Request& request) {
    // `function` is a constant of the type in the specific requests and a stored field in Other;
    // one expression reads both.
    return std::visit([](const auto& r) -> std::uint8_t { return r.function; }, request);
}

}  // namespace qv::modbus
