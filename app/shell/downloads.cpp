#include "app/shell/downloads.hpp"

#include <string>

#include <glib/gstdio.h>
#include <spdlog/spdlog.h>

#include "app/shell/download_name.hpp"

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
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        spdlog::error("cannot create {} for a download", folder);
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

}  // namespace

void store_downloads_in_user_folder(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace qv::shell
