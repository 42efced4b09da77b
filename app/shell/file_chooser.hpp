#pragma once
// Asking the user for a file: the native chooser in the product; the test build answers
// with paths its tests queue (there is no one to click a dialog under WebDriver).
#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>

namespace qv::shell {

struct ChooserRequest {
    bool save = true;            // a file to write (with overwrite confirmation), else one to open
    std::string title;
    std::string suggested_name;  // save only
};

// The chosen path, or nothing when the user cancelled. Main thread.
using ChooserAnswer = std::function<void(std::optional<std::string>)>;
using Chooser = std::function<void(const ChooserRequest&, ChooserAnswer)>;

// GtkFileChooserNative over the window, starting in ~/Downloads for a save.
Chooser native_chooser(GtkWindow* window);

}  // namespace qv::shell
