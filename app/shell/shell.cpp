#include "app/shell/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include "app/app_state.hpp"
#include "app/dispatcher.hpp"
#include "app/shell/close_request.hpp"
#include "app/shell/command_bridge.hpp"
#include "app/shell/content_policy.hpp"
#include "app/shell/downloads.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/file_requests.hpp"
#include "app/shell/first_paint.hpp"
#include "app/shell/page_assets.hpp"
#include "app/shell/software_rendering.hpp"
#include "app/shell/title_follower.hpp"
#include "app/shell/window_keeper.hpp"
#include "app/worker_pool.hpp"

namespace qv::shell {

namespace {

int build_failed(const char* reason) {
    std::fprintf(stderr, "quorvik: could not build the window: %s\n", reason);
    return kBuildFailedStatus;
}

void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// One line when the page has first loaded, for whoever started the window (scripts, the
// Quick start's test) to know it came up; later reloads stay quiet.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    static bool said = false;
    if (event != WEBKIT_LOAD_FINISHED || said) return;
    said = true;
    std::fprintf(stderr, "quorvik: page loaded\n");
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    // A few reloads bring the page back after a crash; a page that dies every time
    // stays blank rather than looping.
    static int reloads_left = 3;
    spdlog::error("the page's process ended (reason {})", static_cast<int>(reason));
    if (reloads_left-- > 0) webkit_web_view_reload(view);
}

// Closing the window ends the process without tearing the back end down: sessions are
// not closed one by one, the system closes their sockets. Destroying the worker pool
// under running coroutines would only add ways to crash on the way out.
[[noreturn]] void end_process() {
    spdlog::shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int run_shell(const ShellOptions& options) {
    if (!options.hardware_acceleration) leave_out_gl_presentation();
    // No arguments reach GTK: the program takes no options.
    if (!gtk_init_check(nullptr, nullptr)) return build_failed("no display to open it on");
    if (!load_page_assets()) return build_failed("the embedded page is missing");
    g_set_prgname("quorvik");
    g_set_application_name("Quorvik");

    AppState state;
    WorkerPool pool;
    EventPump events;
    Dispatcher dispatcher(pool, state, events);
    CommandBridge bridge(dispatcher);

    WebParts web = create_web_parts(WebOptions{.developer_extras = options.developer_extras, .hardware_acceleration = options.hardware_acceleration});
    if (!bridge.attach(web.content)) return build_failed("the command bridge could not be registered");
    WebKitWebView* view = create_page_view(web, options.controlled_by_automation);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    follow_page_title(view, GTK_WINDOW(window));
    // The test build's windows start alike whatever an earlier run left: WebDriver sizes them.
    std::optional<WindowKeeper> keeper;
    if (options.controlled_by_automation) gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWindowSize.width, kDefaultWindowSize.height);
    else keeper.emplace(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    events.attach(view);
    report_saved_downloads(web.context, events);
    if (!attach_file_requests(web.content, options.chooser ? options.chooser : native_chooser(GTK_WINDOW(window)))) {
        return build_failed("the file requests could not be registered");
    }
    if (!attach_close_request(GTK_WINDOW(window), view, web.content)) {
        return build_failed("the close request could not be registered");
    }
    log_first_paint(view);

    ShellParts parts{web, view, GTK_WINDOW(window), events, pool.executor()};
    if (options.extend && !options.extend(parts)) return build_failed("the window could not be prepared");

    const std::string start(kStartUri);
    webkit_web_view_load_uri(view, start.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    gtk_main();
    if (keeper) keeper->save();
    end_process();
}

}  // namespace qv::shell
