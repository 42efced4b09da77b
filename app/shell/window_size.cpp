/*
 * Fits a window size to a work area and converts it to and from its one-line text. Reading accepts
 * sizes of up to kLargestWindowSide a side, the same bound fitting uses when the area is unknown.
 */
#include "app/shell/window_size.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace qv::shell {

namespace {

constexpr int kLargestWindowSide = 100000;

// Takes one number off the front of the text, so successive calls read successive fields.
// from_chars doesn't skip blanks, hence the loop; it does accept a minus sign, so callers must
// check the range.
bool read_int(std::string_view& text, int& out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (error != std::errc{} || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

int fit_side(int side, int area) {
    // std::clamp needs its upper bound no lower than its lower one, so an area side of 200 counts
    // as 320.
    const int most = area > 0 ? std::max(area, kSmallestWindowSide) : kLargestWindowSide;
    return std::clamp(side, kSmallestWindowSide, most);
}

}  // namespace

WindowSize fit_window(std::optional<WindowSize> kept, int area_width, int area_height) {
    const WindowSize size = kept.value_or(kDefaultWindowSize);
    return {fit_side(size.width, area_width), fit_side(size.height, area_height), size.maximized};
}

std::optional<WindowSize> read_window_size(std::string_view text) {
    WindowSize size;
    int maximized = 0;
    if (!read_int(text, size.width) || !read_int(text, size.height) || !read_int(text, maximized)) return std::nullopt;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    if (!text.empty() || size.width <= 0 || size.height <= 0 || size.width > kLargestWindowSide ||
        size.height > kLargestWindowSide || (maximized != 0 && maximized != 1))
        return std::nullopt;
    size.maximized = maximized == 1;
    return size;
}

std::string window_size_text(const WindowSize& size) {
    return fmt::format("{} {} {}\n", size.width, size.height, size.maximized ? 1 : 0);
}

}  // namespace qv::shell
