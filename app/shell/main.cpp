// quorvik: the desktop program. Takes no options.
#include <glib.h>

#include "app/shell/shell.hpp"

int main() {
    // WebKit opens a remote inspector to whoever these name; the product offers none.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    return qv::shell::run_shell({});
}
