/*
 * Builds a chooser that shows GTK's native dialog and returns at once; the answer comes later from
 * the "response" signal. A heap-allocated record carries the dialog and the callback from one to
 * the other, and the response handler frees both.
 */
#include "app/shell/file_chooser.hpp"

#include <glib/gstdio.h>

namespace qv::shell {

namespace {

struct Pending {
    GtkFileChooserNative* dialog;
    ChooserAnswer answer;
};

// Any response other than accept, or an accept without a local file name, leaves `path` empty and
// so counts as a cancel.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* p = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = p;
            g_free(p);
        }
    }
    // The callback is moved out and called last, when the dialog reference and the record are
    // already gone, so it may itself open another chooser.
    auto answer = std::move(pending->answer);
    g_object_unref(pending->dialog);
    delete pending;
    answer(std::move(path));
}

}  // namespace

// The closure keeps the bare window pointer, so the window must still exist at each call.
Chooser native_chooser(GtkWindow* window) {
    return [window](const ChooserRequest& request, ChooserAnswer answer) {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            request.title.c_str(), window,
            request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
            request.save ? "_Save" : "_Open", "_Cancel");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        if (request.save) {
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            gchar* downloads = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
            if (g_file_test(downloads, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, downloads);
            g_free(downloads);
            if (!request.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
        }
        auto* pending = new Pending{dialog, std::move(answer)};
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    };
}

}  // namespace qv::shell
