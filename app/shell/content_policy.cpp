/*
 * Decides by plain text comparison whether an address belongs to the app's own origin and which
 * embedded file a path names.
 */
#include "app/shell/content_policy.hpp"

namespace qv::shell {

bool is_app_uri(std::string_view uri) {
    constexpr std::string_view origin = "app://localhost";
    // The match is case-sensitive, and a shorter address fails it too.
    if (uri.substr(0, origin.size()) != origin) return false;
    const auto rest = uri.substr(origin.size());
    // The host must end here: app://localhost.example/ or app://localhost:1/ are others.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string_view asset_path(std::string_view uri_path) {
    if (uri_path.empty() || uri_path == "/") return "/index.html";
    if (uri_path.front() != '/') return {};
    // Refused anywhere in the path, so even a harmless name such as "/a..b" gives the empty
    // result.
    if (uri_path.find("..") != std::string_view::npos || uri_path.find('\\') != std::string_view::npos ||
        uri_path.find("//") != std::string_view::npos)
        return {};
    return uri_path;
}

}  // namespace qv::shell
