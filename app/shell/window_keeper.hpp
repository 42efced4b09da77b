#pragma once
// The window opens at the size it had when it last closed, fitted to the screen it opens
// on (window_size.hpp), and keeps following its size and whether it is maximized;
// save() writes that down, in $XDG_STATE_HOME/quorvik/window-size.
#include <filesystem>

#include <gtk/gtk.h>

#include "app/shell/window_size.hpp"

namespace qv::shell {

class WindowKeeper {
public:
    // Sizes the window before it is shown and follows it from then on; lives as long as the window.
    explicit WindowKeeper(GtkWindow* window);
    WindowKeeper(const WindowKeeper&) = delete;
    WindowKeeper& operator=(const WindowKeeper&) = delete;

    void save() const;

private:
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);

    std::filesystem::path path_;
    WindowSize size_;
};

}  // namespace qv::shell
