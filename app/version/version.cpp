/*
 * Serves the version string fixed at build time, and prints it when --version is the sole
 * argument.
 */
#include "app/version/version.hpp"

#include <cstdio>

#ifndef QV_PRODUCT_VERSION
#error "QV_PRODUCT_VERSION must be defined by the build (the CMake project's VERSION)"
#endif

namespace qv {

std::string_view product_version() { return QV_PRODUCT_VERSION; }

bool print_version_if_asked(int argc, char** argv, std::string_view program) {
    if (argc != 2 || std::string_view(argv[1]) != "--version") return false;
    // The precision bounds the print, because a string_view need not end in a null.
    std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(), QV_PRODUCT_VERSION);
    std::fflush(stdout);
    return true;
}

}  // namespace qv
