#pragma once
// Sets the window's title whenever the page's title changes (WebKit's "notify::title").
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qv::shell {

// Main thread; the window outlives the view it holds.
void follow_page_title(WebKitWebView* view, GtkWindow* window);

}  // namespace qv::shell
