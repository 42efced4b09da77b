/*
 * Moves the function to the heap, since it may run after the caller has returned; GLib runs it
 * once, then calls the destroy notifier.
 */
#include "app/shell/main_thread.hpp"

#include <utility>

namespace qv::shell {

namespace {

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> fn, int priority) {
    g_main_context_invoke_full(nullptr, priority, run_once, new std::function<void()>(std::move(fn)), destroy);
}

}  // namespace qv::shell
