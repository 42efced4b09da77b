/*
 * Waits for the first finished load, then runs a script in the page that resolves once the paint
 * mark exists, and logs its time. The steps are chained by callbacks, so nothing blocks the main
 * loop while the page is still painting.
 */
#include "app/shell/first_paint.hpp"

#include <spdlog/spdlog.h>

namespace qv::shell {

namespace {

// Resolves with the mark's time once the page has made it (buffered: it may come before
// the load event or after).
constexpr const char* kWaitForMark = R"JS(
const name = 'quorvik-first-paint';
const found = (marks) => marks.find((m) => m.name === name);
const early = found(performance.getEntriesByType('mark'));
const mark = early ?? await new Promise((resolve) => {
  const watch = new PerformanceObserver((list) => {
    const m = found(list.getEntries());
    if (m) { watch.disconnect(); resolve(m); }
  });
  watch.observe({ type: 'mark', buffered: true });
});
return { origin: performance.timeOrigin, paint: mark.startTime };
)JS";

// Gives -1 when the property is missing or not a number, so an odd result shows in the log as a
// negative time.
double number_at(JSCValue* object, const char* key) {
    JSCValue* v = jsc_value_object_get_property(object, key);
    const double d = jsc_value_is_number(v) ? jsc_value_to_double(v) : -1;
    g_object_unref(v);
    return d;
}

void on_mark(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // On an error there is no value to read or release, so this must return before the lines
    // below.
    if (error) {
        spdlog::debug("first paint not known: {}", error->message);
        g_error_free(error);
        return;
    }
    // timeOrigin is in epoch milliseconds and the mark counts from it: origin 1000.0 and paint
    // 250.5 are logged as 250.5 and 1250.5.
    const double origin = number_at(value, "origin");
    const double paint = number_at(value, "paint");
    g_object_unref(value);
    // The epoch time lets a benchmark count from the process's own start.
    spdlog::info("first paint {:.1f} ms after navigation start, at {:.1f} ms since the epoch", paint, origin + paint);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // Disconnecting at the first finished load keeps later reloads from logging again. The match
    // needs the same function and the same null data as the connect call.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
    webkit_web_view_call_async_javascript_function(view, kWaitForMark, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_mark, nullptr);
}

}  // namespace

void log_first_paint(WebKitWebView* view) { g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr); }

}  // namespace qv::shell
