#pragma once
// A unit's answer on a TCP connection, through the faults set on the unit.
#include <cstdint>

#include "modbus/server/slave_service.hpp"
#include "modbus/tcp/tcp_server_connection.hpp"

namespace qv::modbus {

// What one connection counts for the faults: the requests it was answered.
struct ConnectionFaultCount {
    std::uint32_t answered = 0;
};

// The service's answer with its delay or drop; with a close_after fault, the answer
// after which the connection ends (logged then).
Answer answer_with_faults(const SlaveService& service, const Request& request, ConnectionFaultCount& count);

}  // namespace qv::modbus
