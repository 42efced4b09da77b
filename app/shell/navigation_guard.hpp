#pragma once
// Keeps the view on the page: navigations away from app://localhost and new windows
// are refused.
#include <webkit2/webkit2.h>

namespace qv::shell {

void guard_navigation(WebKitWebView* view);

}  // namespace qv::shell
