// quorvik: the desktop program. Takes one option, --version, which opens no display.
#include <glib.h>

#include "app/shell/shell.hpp"
#include "app/version/version.hpp"
#include "platform/open_files.hpp"

int main(int argc, char** argv) {
    if (qv::print_version_if_asked(argc, argv, "quorvik")) return 0;
    qv::raise_open_file_limit();
    // WebKit opens a remote inspector to whoever these name; the product offers none.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    return qv::shell::run_shell({});
}
