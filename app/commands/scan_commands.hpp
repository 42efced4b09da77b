#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"
#include "modbus/types/json_forms.hpp"
#include "modbus/types/records.hpp"
#include "platform/json/read.hpp"

namespace qv::commands {
Task<CommandResult> scan_network(CommandContext& ctx, std::string subnet, std::uint16_t port,
                                 Optional<std::uint8_t> unit_id);

// The polls of one value's words for "guess_word_order": one list of words, or a list of
// such lists (oldest first).
struct WordSamples {
    std::vector<std::vector<std::uint16_t>> polls;
};

Task<CommandResult> scan_units(CommandContext& ctx, std::string host, std::uint16_t port, Optional<std::uint8_t> first,
                               Optional<std::uint8_t> last, Optional<std::uint32_t> timeout_ms,
                               Optional<std::uint32_t> concurrency);
Task<CommandResult> scan_cancel(CommandContext& ctx);
Task<CommandResult> probe_ranges(CommandContext& ctx, std::string host, std::uint16_t port,
                                 Optional<std::uint8_t> unit_id, Optional<std::string> area, std::uint16_t first,
                                 std::uint16_t last, Optional<std::uint32_t> max_requests,
                                 Optional<std::uint32_t> timeout_ms);
Task<CommandResult> guess_word_order(CommandContext& ctx, WordSamples words, Optional<modbus::RegisterType> type);
}  // namespace qv::commands

namespace qv::json {
template <>
struct Read<commands::WordSamples> {
    static Result<commands::WordSamples> from(const Value& v);
};
}  // namespace qv::json
