#include "app/shell/automation/automation_session.hpp"

#include <utility>

#include <spdlog/spdlog.h>

namespace qv::shell {

namespace {

// The object through which window tests reach the page's bridge and store (see
// ui/src/shell/automationHooks.ts); only this binary defines it.
constexpr const char* kAutomationGlobal = "window.__quorvikAutomation = {};";

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    // The window has exactly one view; the session drives it, already loading the page.
    auto* view = static_cast<WebKitWebView**>(data);
    if (!*view) {
        spdlog::warn("automation asked for a second view; this window has one");
        return nullptr;
    }
    return std::exchange(*view, nullptr);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Quorvik");
    webkit_application_info_set_version(info, 1, 0, 2);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

}  // namespace

bool enable_automation(ShellParts& parts) {
    webkit_web_context_set_automation_allowed(parts.web.context, TRUE);
    // Lives as long as the process: the view is handed out once, to the first session.
    auto* unclaimed = new WebKitWebView*(parts.view);
    g_signal_connect(parts.web.context, "automation-started", G_CALLBACK(on_automation_started), unclaimed);

    WebKitUserScript* script =
        webkit_user_script_new(kAutomationGlobal, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(parts.web.content, script);
    webkit_user_script_unref(script);
    return true;
}

}  // namespace qv::shell
