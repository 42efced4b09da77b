/*
 * Checks which addresses count as the page's own, how a requested path maps to an embedded asset,
 * and which content type an asset gets. Each test runs a table of inputs through one pure function
 * and names the failing input.
 */
#include "app/shell/content_policy.hpp"

#include <gtest/gtest.h>

#include "app/shell/content_type.hpp"

namespace qv::shell {
namespace {

TEST(ContentPolicy, OnlyTheAppOriginCounts) {
    struct Case {
        const char* uri;
        bool app;
    };
    const Case cases[] = {
        {"app://localhost/index.html", true},
        {"app://localhost/", true},
        {"app://localhost", true},
        {"app://localhost/assets/x.js?v=1#top", true},
        {"app://localhost.example.org/index.html", false},
        {"app://localhost:8080/index.html", false},
        {"app://other/index.html", false},
        {"http://localhost/index.html", false},
        {"http://127.0.0.1:5173/", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},
        {"data:text/html,hi", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.app) << c.uri;
}

TEST(ContentPolicy, AssetPathsStayInsideThePage) {
    EXPECT_EQ(asset_path(""), "/index.html");
    EXPECT_EQ(asset_path("/"), "/index.html");
    EXPECT_EQ(asset_path("/assets/index-1a2b.js"), "/assets/index-1a2b.js");
    // A refused path gives an empty string, which can't be mistaken for an asset since accepted
    // paths start with a slash.
    for (const char* bad : {"/../secret", "/assets/../../x", "//x", "/a\\b", "relative.js"})
        EXPECT_EQ(asset_path(bad), "") << bad;
}

TEST(ContentType, ByExtensionCaseInsensitively) {
    struct Case {
        const char* path;
        const char* type;
    };
    // A dot counts only in the last path segment: "/assets.v2/file" has no extension and gets the
    // fallback type.
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-x.js", "text/javascript"},
        {"/assets/index-x.css", "text/css"},
        {"/assets/logo.SVG", "image/svg+xml"},
        {"/assets/font.woff2", "font/woff2"},
        {"/templates.json", "application/json"},
        {"/LICENSE", "application/octet-stream"},
        {"/assets.v2/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace qv::shell
