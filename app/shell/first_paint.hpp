#pragma once
// One line on the log when the page has painted its first frame, so that start-up can be
// measured on the product binary itself, which no WebDriver session can reach. The time
// comes from the page's own 'quorvik-first-paint' mark (ui/src/main.tsx).
#include <webkit2/webkit2.h>

namespace qv::shell {

// Main thread, before the page loads. Logs once, for the first load.
void log_first_paint(WebKitWebView* view);

}  // namespace qv::shell
