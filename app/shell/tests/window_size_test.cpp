/*
 * Checks the two halves of keeping a window size: fitting it to a work area, and turning it into a
 * line of text and back. Both are plain functions, so no display is needed.
 */
#include "app/shell/window_size.hpp"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

TEST(WindowSize, OpensAtTheKeptSizeOrTheDefaultNoLargerThanTheScreen) {
    struct Case {
        const char* what;
        std::optional<WindowSize> kept;
        int area_width, area_height;
        WindowSize opened;
    };
    // Each side is fitted on its own: 1900x1000 on 1366x728 loses width and height, while 50x40 is
    // raised to 320x320. The maximized flag passes through unchanged.
    for (const Case& c : {
             Case{"the default on a large screen", std::nullopt, 1920, 1050, {960, 640, false}},
             Case{"the default on a small screen", std::nullopt, 800, 560, {800, 560, false}},
             Case{"the kept size", WindowSize{1366, 740, false}, 1920, 1050, {1366, 740, false}},
             Case{"a kept size from a larger monitor", WindowSize{1900, 1000, true}, 1366, 728, {1366, 728, true}},
             Case{"a work area not known", WindowSize{2500, 1400, false}, 0, 0, {2500, 1400, false}},
             Case{"a kept size too small to use", WindowSize{50, 40, false}, 1920, 1050, {320, 320, false}},
         }) {
        EXPECT_EQ(fit_window(c.kept, c.area_width, c.area_height), c.opened) << c.what;
    }
}

TEST(WindowSize, KeptAsOneLineThatReadsBackAndRefusesAnythingElse) {
    const WindowSize size{1366, 740, true};
    EXPECT_EQ(window_size_text(size), "1366 740 1\n");
    EXPECT_EQ(read_window_size(window_size_text(size)), size);
    // Refused are missing numbers, a flag other than 0 or 1, a negative width, trailing text,
    // words and a side beyond the limit.
    for (const char* bad : {"", "1366", "1366 740", "1366 740 2", "-1 740 0", "1366 740 0 9", "wide tall 0", "1366 999999999 0"})
        EXPECT_EQ(read_window_size(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace qv::shell
