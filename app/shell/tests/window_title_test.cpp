/*
 * Checks that a missing and an empty page title both give the program's name, and that non-ASCII
 * titles pass through unchanged.
 */
#include "app/shell/window_title.hpp"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

TEST(WindowTitle, FollowsThePageAndNamesTheProgramWhileThePageHasNoTitle) {
    EXPECT_EQ(window_title_for(nullptr), "Quorvik");
    EXPECT_EQ(window_title_for(""), "Quorvik");
    EXPECT_EQ(window_title_for("Quorvik \u2014 meter.json \u2014 127.0.0.1:16021 unit 1"),
              "Quorvik \u2014 meter.json \u2014 127.0.0.1:16021 unit 1");
}

}  // namespace
}  // namespace qv::shell
