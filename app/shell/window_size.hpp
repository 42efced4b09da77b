#pragma once
// The window's size across starts: the size it had when it closed, fitted to the screen
// it opens on (a smaller screen, or another monitor), or the default fitted the same way.
// Kept as one line of text, "WIDTH HEIGHT MAXIMIZED" ("1366 768 0").
#include <optional>
#include <string>
#include <string_view>

namespace qv::shell {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool operator==(const WindowSize&) const = default;
};

inline constexpr WindowSize kDefaultWindowSize{960, 640, false};
// Smaller than this, the narrow layout's first screen no longer holds the Connect button.
inline constexpr int kSmallestWindowSide = 320;

// The kept size (or the default) no larger than the work area; null area sides (none known) limit nothing.
WindowSize fit_window(std::optional<WindowSize> kept, int area_width, int area_height);

// The kept line read back; nothing for a line that is not one.
std::optional<WindowSize> read_window_size(std::string_view text);
std::string window_size_text(const WindowSize& size);

}  // namespace qv::shell
