#pragma once
// The GTK main thread is the only one that may touch GTK or WebKit; worker threads hand
// their results over with this.
#include <functional>

#include <glib.h>

namespace qv::shell {

// Runs fn on the main context at the given GLib priority (at once when called on the
// main thread itself).
void run_on_main(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT);

}  // namespace qv::shell
