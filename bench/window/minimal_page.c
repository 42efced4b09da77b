// The anchor of the window's start-up and memory figures: the least a WebKitGTK window
// can be in this build. One GTK window of the product's size, one web view with the
// engine's default settings, a few lines of HTML marked at first paint the same way as
// the product's page (two animation frames after the first render). Prints the line the
// product's shell prints:
//   first paint N ms after navigation start, at T ms since the epoch
// and stays open until killed.
//   minimal_page [--never]     --never: hardware acceleration policy NEVER
#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char* const kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>minimal</title></head>"
    "<body><p>A minimal page.</p><script>"
    "requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('first-paint')));"
    "</script></body></html>";

static const char* const kWaitForMark =
    "const found = () => performance.getEntriesByName('first-paint')[0];"
    "while (!found()) await new Promise((r) => setTimeout(r, 5));"
    "return { origin: performance.timeOrigin, paint: found().startTime };";

static double number_at(JSCValue* object, const char* key) {
    JSCValue* v = jsc_value_object_get_property(object, key);
    double d = jsc_value_to_double(v);
    g_object_unref(v);
    return d;
}

static void on_mark(GObject* view, GAsyncResult* result, gpointer data) {
    (void)data;
    GError* error = NULL;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        fprintf(stderr, "minimal_page: %s\n", error->message);
        g_error_free(error);
        return;
    }
    double origin = number_at(value, "origin"), paint = number_at(value, "paint");
    g_object_unref(value);
    printf("first paint %.1f ms after navigation start, at %.1f ms since the epoch\n", paint, origin + paint);
    fflush(stdout);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED) return;
    webkit_web_view_call_async_javascript_function(view, kWaitForMark, -1, NULL, NULL, NULL, NULL, on_mark, NULL);
}

int main(int argc, char** argv) {
    gboolean never = argc > 1 && strcmp(argv[1], "--never") == 0;
    gtk_init(NULL, NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 640);
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    if (never)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, kPage, NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
