#pragma once
// The file a connection profile is kept in, from its name. Names come from outside
// (the page, a script), so a name never chooses a path: every byte outside
// [A-Za-z0-9 _.-] is written as %XX, and so is a leading '.', which leaves no
// separator, no ".." and no hidden file (the folder's own temporaries and lock are
// hidden files). The file keeps the real name inside as well.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace qv {

// The longest file name the mapping gives, ".json" included; below every Linux file
// system's limit of 255 bytes.
inline constexpr std::size_t kMaxProfileFileName = 250;

// "<encoded name>.json". Refused, with the reason in the user's words: an empty name
// (or one of spaces only), "." and "..", a name with control characters, and one whose
// file name would pass kMaxProfileFileName.
Result<std::string> profile_file_name(std::string_view name);

}  // namespace qv
