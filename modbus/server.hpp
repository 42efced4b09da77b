#pragma once
// Modbus TCP slave: the slave's part of the application state.
namespace qv::modbus {

struct SlaveServerState {};

}  // namespace qv::modbus
