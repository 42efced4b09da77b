#pragma once
// A path as the page shows it: the home folder as "~".
#include <string>

namespace qv::shell {

std::string home_relative(const std::string& path, const std::string& home);

}  // namespace qv::shell
