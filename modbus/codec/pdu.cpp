#include "modbus/codec/pdu.hpp"

#include <fmt/format.h>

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
    return fmt::format("Custom({})", static_cast<unsigned>(code));
}

std::uint8_t function_of(const Request& request) {
    struct {
        std::uint8_t operator()(const ReadHoldingRegisters&) const { return fc::read_holding_registers; }
        std::uint8_t operator()(const ReadInputRegisters&) const { return fc::read_input_registers; }
        std::uint8_t operator()(const WriteSingleRegister&) const { return fc::write_single_register; }
        std::uint8_t operator()(const WriteMultipleRegisters&) const { return fc::write_multiple_registers; }
        std::uint8_t operator()(const Other& o) const { return o.function; }
    } visitor;
    return std::visit(visitor, request);
}

}  // namespace qv::modbus
