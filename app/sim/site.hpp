#pragma once
// What a simulated site serves: devices (a built-in template at a unit id, on a TCP
// port), named on the command line (--device TEMPLATE[:UNIT]) or read from a site file
// (--site FILE). Every device is checked before anything serves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace qv::sim {

struct SiteDevice {
    std::string template_id;
    std::optional<std::uint8_t> unit;   // 1-247; none: the one device answers every unit id
    std::uint16_t port = 0;             // 0: the port of --port (the command-line form)
    std::optional<std::uint64_t> seed;  // none: the run's seed
};

// A site file is at most this long (a site of 247 devices on each of many ports fits).
inline constexpr std::size_t kMaxSiteFileBytes = 1024 * 1024;

// "sma-inverter:3" or "pm5560"; the error names the argument.
Result<SiteDevice> parse_device_arg(std::string_view text);

// {"devices": [{"template", "unit", "port", "seed"}, ...]}: template and port required,
// unit 1-247 (1 when left out), seed optional. A regular file of at most
// kMaxSiteFileBytes; errors name the file, the device (by its place, from 1, and its
// template) and the field.
Result<std::vector<SiteDevice>> read_site_file(const std::string& path);
// The same for the file's text; `name` is what errors call it.
Result<std::vector<SiteDevice>> parse_site(std::string_view text, const std::string& name);

// Checks what the file or the arguments cannot check alone: the templates exist, no two
// devices share a unit on one port, several devices on one port or line all name their
// unit. `known` are the built-in template ids.
Result<void> check_site(const std::vector<SiteDevice>& devices, const std::vector<std::string>& known);

}  // namespace qv::sim
