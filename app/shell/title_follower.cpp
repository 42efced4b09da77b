/*
 * Copies the page's title to the window on each change notice.
 */
#include "app/shell/title_follower.hpp"

#include "app/shell/window_title.hpp"

namespace qv::shell {

namespace {

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer window) {
    const auto title = window_title_for(webkit_web_view_get_title(view));
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
}

}  // namespace

void follow_page_title(WebKitWebView* view, GtkWindow* window) {
    // The signal reports later changes only, so the window needs a title of its own until the
    // first one.
    gtk_window_set_title(window, kProgramTitle);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), window);
}

}  // namespace qv::shell
