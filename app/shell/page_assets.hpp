#pragma once
// The page's files, compiled into the binary as a GResource bundle and served under
// app://localhost/ to the web view.
#include <webkit2/webkit2.h>

namespace qv::shell {

// Makes the embedded bundle available (once); false when it lacks index.html (a
// broken build), and then the window can't be built.
bool load_page_assets();

// Registers the app scheme on the context as secure, and only that: registering it as
// local makes WebKit refuse the page's own module scripts as cross-origin.
void register_page_scheme(WebKitWebContext* context);

}  // namespace qv::shell
