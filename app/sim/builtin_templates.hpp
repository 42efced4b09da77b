#pragma once
// The built-in device templates, read from data/device-templates.json as embedded at
// build time (the page embeds the same file), and custom templates read from a file in
// the page's JSON form.
#include <string>
#include <string_view>
#include <vector>

#include "modbus/types/records.hpp"
#include "platform/result.hpp"

namespace qv::sim {

// The embedded file's text.
extern const std::string_view kBuiltinTemplatesJson;

// Every built-in template, in the file's order.
Result<std::vector<modbus::SimDeviceProfile>> builtin_templates();

// The --list table: a header, then one line per template (id, maker, model, base
// address, register count), columns padded to the widest entry.
std::string template_table(const std::vector<modbus::SimDeviceProfile>& templates);

inline constexpr std::size_t kMaxTemplateFileBytes = 16 * 1024 * 1024;

// Reads one template from a regular file of at most kMaxTemplateFileBytes; errors name
// the file.
Result<modbus::SimDeviceProfile> read_template_file(const std::string& path);

}  // namespace qv::sim
