// The command layer's argument reader: the input is an argument object as the page or
// the headless host passes it, read by every command of the table exactly as a call
// would read it, but without running a body (no sockets, no tasks).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"
#include "check.hpp"
#include "platform/json/value.hpp"

using namespace qv;

namespace {

const std::vector<Command>& table() {
    static const std::vector<Command> t = build_command_table();
    return t;
}

// An error names one of the command's keys in the command layer's words; an accepted
// object holds every required key exactly once and an optional one at most once, in
// today's spelling or the older one.
void check_answer(const Command& c, const json::Value& args, const std::optional<std::string>& error) {
    if (!error) {
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            const std::string_view old = c.old_keys[i];
            const std::size_t times =
                args.is_object() ? args.count(c.keys[i]) + (old.empty() ? 0 : args.count(old)) : 0;
            FUZZ_CHECK(c.optional[i] ? times <= 1 : times == 1);
        }
        return;
    }
    FUZZ_CHECK(!c.keys.empty());
    bool named = false;
    for (std::string_view key : c.keys) {
        const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(c.name) + "`: ";
        if (error->starts_with(prefix) && error->size() > prefix.size()) named = true;
    }
    FUZZ_CHECK(named);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto args = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!args) {
        FUZZ_CHECK(!args.error().empty());
        return 0;
    }
    for (const Command& c : table()) {
        FUZZ_CHECK(c.check_args);
        check_answer(c, *args, c.check_args(*args));
    }
    return 0;
}
