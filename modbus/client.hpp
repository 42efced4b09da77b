#pragma once
// Modbus TCP master session.
namespace qv::modbus {

class ModbusClient {
public:
    virtual ~ModbusClient() = default;
};

}  // namespace qv::modbus
