#include "app/commands/scan_commands.hpp"

#include "app/scan/network_scan.hpp"
#include "modbus/types/json_forms.hpp"

namespace qv::commands {

Task<CommandResult> scan_network(CommandContext& ctx, std::string subnet, std::uint16_t port) {
    auto options = scan::ScanOptions::from_environment();
    // One event per probe that ends: 254 at most per scan.
    options.on_progress = [&events = ctx.events](std::size_t probed, std::size_t total) {
        events.emit(kScanProgressEvent, Json{{"probed", probed}, {"total", total}});
    };
    auto scanning = scan::scan_subnet(subnet, port, std::move(options));
    auto found = co_await std::move(scanning);
    if (!found) co_return std::move(found).take_error();
    Json out = Json::array();
    for (const auto& r : *found) out.push_back(modbus::to_json(r));
    co_return out;
}

}  // namespace qv::commands
