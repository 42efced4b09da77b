/*
 * Shortens whole path elements only: with home "/home/a/", "/home/a/x" gives "~/x" and "/home/ab"
 * stays.
 */
#include "app/shell/home_path.hpp"

namespace qv::shell {

std::string home_relative(const std::string& path, const std::string& home) {
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    // An empty or root home would match far too much, so nothing is shortened.
    if (h.empty() || h == "/") return path;
    if (path == h) return "~";
    if (path.size() > h.size() && path.compare(0, h.size(), h) == 0 && path[h.size()] == '/') {
        return "~" + path.substr(h.size());
    }
    return path;
}

}  // namespace qv::shell
