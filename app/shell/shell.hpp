#pragma once
// The window: one GTK window titled "Quorvik" holding the web view of the page, with
// the command bridge and the event pump wired to the back end. Shared by the product
// binary and the test binary, which differ only in the options below.
#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/event_sink.hpp"
#include "app/shell/file_chooser.hpp"
#include "app/shell/web_context.hpp"
#include "platform/asio.hpp"

namespace qv::shell {

inline constexpr int kBuildFailedStatus = 101;

struct ShellParts {
    WebParts web;
    WebKitWebView* view;
    GtkWindow* window;
    EventSink& events;
    asio::any_io_executor executor;
};

struct ShellOptions {
    bool developer_extras = false;
    bool hardware_acceleration = false;
    bool controlled_by_automation = false;
    // Runs after the view exists and before the page loads; the test binary adds its
    // automation support here. Returns false when it could not.
    std::function<bool(ShellParts&)> extend;
    // Answers the page's file choosers; the native chooser when empty.
    Chooser chooser;
};

// Opens the window and runs until it closes; then ends the process. Returns (with
// kBuildFailedStatus, after one line on stderr) only when the window can't be built.
int run_shell(const ShellOptions& options);

}  // namespace qv::shell
