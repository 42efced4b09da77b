/*
 * Handles the web context's downloads through two independent sets of signal handlers, each hooked
 * to "download-started" and then to the single download. One set picks the destination: it makes
 * sure the folder exists, finds a free name there and gives WebKit the full path. The other set
 * tells the page, through the event sink, where a file went or why it failed. They share no state,
 * so either can be installed without the other.
 */
#include "app/shell/downloads.hpp"

#include <string>

#include <glib/gstdio.h>
#include <spdlog/spdlog.h>

#include "app/shell/download_name.hpp"
#include "app/shell/home_path.hpp"

namespace qv::shell {

namespace {

// ~/Downloads by name, whatever the desktop's folder settings say: the page tells the
// user that is where the file went.
std::string downloads_folder() {
    gchar* dir = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
    std::string folder(dir);
    g_free(dir);
    return folder;
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
    const std::string folder = downloads_folder();
    // An existing folder counts as success; a missing one is created for the user alone.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        spdlog::error("cannot create {} for a download", folder);
        // Cancelling makes WebKit emit "failed", so the handlers connected to that signal hear of
        // this case too.
        webkit_download_cancel(download);
        return TRUE;
    }
    const std::string name = download_file_name(suggested ? suggested : "", [&](const std::string& n) {
        gchar* path = g_build_filename(folder.c_str(), n.c_str(), nullptr);
        const bool taken = g_file_test(path, G_FILE_TEST_EXISTS);
        g_free(path);
        return taken;
    });
    gchar* path = g_build_filename(folder.c_str(), name.c_str(), nullptr);
    // The name was free when tested, but another program may create it before WebKit does. With
    // overwriting off, the download then fails instead of replacing that file.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, path);
    spdlog::info("download to {}", path);
    g_free(path);
    return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer) {
    spdlog::error("download failed: {}", error ? error->message : "unknown error");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

void on_report_finished(WebKitDownload* download, gpointer data) {
    const gchar* destination = webkit_download_get_destination(download);
    // Without a destination there is no path to show, so no event is sent.
    if (!destination) return;
    // 4.1 gives a path here; older releases gave a file URI.
    gchar* path = g_str_has_prefix(destination, "file://") ? g_filename_from_uri(destination, nullptr, nullptr)
                                                            : g_strdup(destination);
    if (!path) return;
    static_cast<EventSink*>(data)->emit(kFileSavedEvent, Json{{"shown", home_relative(path, g_get_home_dir())}});
    g_free(path);
}

void on_report_failed(WebKitDownload*, GError* error, gpointer data) {
    static_cast<EventSink*>(data)->emit(
        kFileSavedEvent, Json{{"error", std::string("Could not save the file: ") + (error ? error->message : "unknown error")}});
}

void on_report_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    g_signal_connect(download, "finished", G_CALLBACK(on_report_finished), data);
    g_signal_connect(download, "failed", G_CALLBACK(on_report_failed), data);
}

}  // namespace

// The sink's address becomes the signal data and the handlers stay connected, so `events` must
// outlive the context's downloads.
void report_saved_downloads(WebKitWebContext* context, EventSink& events) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_report_started), &events);
}

void store_downloads_in_user_folder(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace qv::shell
