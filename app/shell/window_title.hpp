#pragma once
// The window's title follows the page's: the page names the workspace and the device
// its session is on in its document title, and the window shows the same.
#include <string>

namespace qv::shell {

inline constexpr const char* kProgramTitle = "Quorvik";

// The title the window shows for the page's title: the program's name while the page
// has none (before it loads, or an empty title).
std::string window_title_for(const char* page_title);

}  // namespace qv::shell
