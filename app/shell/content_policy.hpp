#pragma once
// What the page may load and where it may go: only the app scheme, nothing remote.
#include <string_view>

namespace qv::shell {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kStartUri = "app://localhost/index.html";

// Sent with every page response. The page's own meta tag repeats the fetch rules; this
// header is the authority and also forbids framing.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// True for app://localhost/... (the only origin the window shows).
bool is_app_uri(std::string_view uri);

// Maps the path of an app URI to the name of the embedded file ("/" is the index);
// empty when the path could escape the page's folder.
std::string_view asset_path(std::string_view uri_path);

}  // namespace qv::shell
