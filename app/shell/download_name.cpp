/*
 * Reduces a page-suggested name to its last path element and numbers it while `taken` objects, and
 * recognises the app's own blob URLs.
 */
#include "app/shell/download_name.hpp"

#include "app/shell/content_policy.hpp"

namespace qv::shell {

std::string download_file_name(std::string_view suggested, const std::function<bool(const std::string&)>& taken) {
    const auto slash = suggested.find_last_of("/\\");
    std::string base(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
    if (base.empty() || base == "." || base == "..") base = "download";

    // A leading dot is a hidden file's name, not an extension.
    const auto dot = base.rfind('.');
    // Splits at the last dot: "a.tar.gz" becomes "a.tar (1).gz", while ".env" becomes ".env (1)".
    const bool has_ext = dot != std::string::npos && dot > 0;
    const std::string stem = has_ext ? base.substr(0, dot) : base;
    const std::string ext = has_ext ? base.substr(dot) : "";

    std::string name = base;
    // The bound ends the search at "(9999)" even if `taken` keeps saying yes.
    for (int n = 1; taken(name) && n < 10000; ++n) name = stem + " (" + std::to_string(n) + ")" + ext;
    return name;
}

bool is_app_blob_uri(std::string_view uri) {
    constexpr std::string_view prefix = "blob:";
    return uri.substr(0, prefix.size()) == prefix && is_app_uri(uri.substr(prefix.size()));
}

}  // namespace qv::shell
