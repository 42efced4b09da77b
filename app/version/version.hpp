#pragma once
// The product's version: the CMake project's VERSION, the one number the programs, the
// page's About panel and the package all show.
#include <string_view>

namespace qv {

std::string_view product_version();

// When the arguments are exactly "--version", prints "<program> <version>" on stdout and
// returns true; the caller then exits 0 before touching anything else (the window program
// opens no display).
bool print_version_if_asked(int argc, char** argv, std::string_view program);

}  // namespace qv
