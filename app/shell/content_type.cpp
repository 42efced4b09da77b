/*
 * Picks the media type from the extension of the last path segment, with a generic binary type for
 * anything not in the table.
 */
#include "app/shell/content_type.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace qv::shell {

std::string_view content_type_for(std::string_view path) {
    // Extensions must be lower case here, since only the path's letters are folded.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".wasm", "application/wasm"},
    }};
    // Cutting at the last slash keeps a dot in a folder name out: "/a.b/readme" has no extension.
    const auto slash = path.find_last_of('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string_view::npos) {
        const auto ext = name.substr(dot);
        for (const auto& [e, type] : kTypes) {
            // Equal lengths are checked first because std::equal reads as many characters from the
            // entry as ext has. Setting bit 0x20 turns "PNG" into "png" and leaves the dot and
            // digits unchanged.
            if (ext.size() == e.size() &&
                std::equal(ext.begin(), ext.end(), e.begin(), [](char a, char b) { return (a | 0x20) == b; }))
                return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace qv::shell
