#pragma once
// Files the user's own work lives in: the per-user folders the desktop names for
// settings and for state, and a write that leaves either the old file or the new
// one on disk, never half of one (another window may read it at any moment).
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace qv {

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not an absolute path.
std::filesystem::path config_home();
// $XDG_STATE_HOME, or ~/.local/state when it is unset or not an absolute path.
std::filesystem::path state_home();

// Writes bytes to a temporary file beside path, flushes it to disk, then renames it over
// path; the folders on the way are made when missing.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The whole of a regular file, refused without reading when it is anything else (a FIFO,
// a device) or larger than max_bytes.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace qv
