#include "app/commands/scan_commands.hpp"

#include "app/scan/network_scan.hpp"
#include "modbus/types/json_forms.hpp"

namespace qv::commands {

Task<CommandResult> scan_network(CommandContext&, std::string subnet, std::uint16_t port) {
    auto found = co_await scan::scan_subnet(subnet, port, scan::ScanOptions::from_environment());
    if (!found) co_return std::move(found).take_error();
    Json out = Json::array();
    for (const auto& r : *found) out.push_back(modbus::to_json(r));
    co_return out;
}

}  // namespace qv::commands
