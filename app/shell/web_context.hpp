#pragma once
// The web engine's side of the window: one context with persistent storage under the
// user's data folder, the app scheme, one content manager carrying the bridge, and the
// settings every view shares.
#include <webkit2/webkit2.h>

namespace qv::shell {

struct WebOptions {
    bool developer_extras = false;  // the inspector
    bool hardware_acceleration = false;  // the engine's default policy instead of NEVER
};

struct WebParts {
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitSettings* settings = nullptr;
};

// Main thread, before any view exists (the sandbox can only be switched on then).
WebParts create_web_parts(const WebOptions& options);

// A view of the page, not yet loaded. A view that a WebDriver session drives must be
// created as controlled by automation.
WebKitWebView* create_page_view(const WebParts& parts, bool controlled_by_automation);

}  // namespace qv::shell
