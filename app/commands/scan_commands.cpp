#include "app/commands/scan_commands.hpp"

namespace qv::commands {
Task<CommandResult> scan_network(CommandContext&, std::string, std::uint16_t) {
    co_return Err{"The network scanner is not available in this build yet"};
}
}  // namespace qv::commands
