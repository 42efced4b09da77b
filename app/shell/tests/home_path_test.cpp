/*
 * Checks how a path is shortened to "~" for display, with and without a trailing slash on the home
 * folder.
 */
#include "app/shell/home_path.hpp"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

TEST(HomeRelative, ShortensOnlyPathsInsideTheHomeFolder) {
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    // "/rooted" starts with the letters of "/root" but is another folder, so a match must end at a
    // slash or at the path's end.
    for (const Case c : {Case{"/root/Downloads/a (1).csv", "/root", "~/Downloads/a (1).csv"},
                         Case{"/root/Downloads/a.csv", "/root/", "~/Downloads/a.csv"},
                         Case{"/rooted/a.csv", "/root", "/rooted/a.csv"},
                         Case{"/root", "/root", "~"},
                         Case{"/tmp/a.csv", "/root", "/tmp/a.csv"},
                         Case{"/a.csv", "/", "/a.csv"}}) {
        EXPECT_EQ(home_relative(c.path, c.home), c.shown) << c.path << " in " << c.home;
    }
}

}  // namespace
}  // namespace qv::shell
