#pragma once
// An independent Modbus master (Debian's pymodbus client) running steps of
// tests/peers/pymodbus_master.py (TCP) or pymodbus_rtu_master.py (RTU) on one connection.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::test {

// Runs `steps` with `script` against `target` (a loopback port, or a terminal's path)
// and gives one parsed result line per step, fewer if the peer stopped early (a test
// failure is recorded when it did not exit 0). `source`, when not empty, is the loopback
// address the TCP master connects from ("127.0.0.2").
std::vector<nlohmann::json> run_pymodbus_steps(const std::string& script, const std::string& target,
                                               const nlohmann::json& steps, const std::string& source = "");

}  // namespace qv::test
