/*
 * Restores the window's size at construction and tracks it through two GTK signals. size_ is the
 * shared state: the constructor fills it, the handlers update it and save() writes it out.
 */
#include "app/shell/window_keeper.hpp"

#include <spdlog/spdlog.h>

#include "platform/user_files.hpp"

namespace qv::shell {

namespace {

// Ample for a kept line: the longest accepted numbers, "100000 100000 1" with its newline, take 16
// bytes.
constexpr std::size_t kMostBytes = 256;

GdkRectangle work_area(GtkWindow* window) {
    GdkRectangle area{0, 0, 0, 0};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // A display may have no primary monitor; the first one then stands in. With no monitor the
    // area stays 0x0, which fit_window takes as no limit.
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

}  // namespace

WindowKeeper::WindowKeeper(GtkWindow* window) : path_(state_home() / "quorvik" / "window-size") {
    std::optional<WindowSize> kept;
    if (auto text = read_small_file(path_, kMostBytes)) kept = read_window_size(*text);
    const GdkRectangle area = work_area(window);
    size_ = fit_window(kept, area.width, area.height);
    // Set before maximizing, so the window has a normal size to return to.
    gtk_window_set_default_size(window, size_.width, size_.height);
    if (size_.maximized) gtk_window_maximize(window);
    // The handlers receive a bare pointer to this object, so it must stay at its address while the
    // window can still emit signals.
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), this);
}

gboolean WindowKeeper::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer self) {
    auto* keeper = static_cast<WindowKeeper*>(self);
    // A maximized window keeps the size it will return to, not the screen's.
    if (!keeper->size_.maximized) gtk_window_get_size(GTK_WINDOW(widget), &keeper->size_.width, &keeper->size_.height);
    // FALSE lets GTK carry on with its own handling of the event.
    return FALSE;
}

gboolean WindowKeeper::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    static_cast<WindowKeeper*>(self)->size_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

void WindowKeeper::save() const {
    if (auto written = write_file_atomically(path_, window_size_text(size_)); !written)
        spdlog::warn("the window size was not kept: {}", written.error());
}

}  // namespace qv::shell
