/*
 * Decides each navigation by its target: app pages proceed, the app's blob URLs become downloads,
 * and other targets are refused with a log line. Returning FALSE leaves a decision to WebKit,
 * while TRUE means it was settled here.
 */
#include "app/shell/navigation_guard.hpp"

#include <spdlog/spdlog.h>

#include "app/shell/content_policy.hpp"
#include "app/shell/download_name.hpp"

namespace qv::shell {

namespace {

// Only for navigation and new-window decisions, the kinds that carry a navigation action; the cast
// fits no other. The text belongs to the request, so use it while the decision is alive.
const char* target_uri(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    return uri ? uri : "";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            const char* uri = target_uri(decision);
            if (is_app_uri(uri)) return FALSE;  // WebKit's default: go ahead
            // The page's own blob URLs are its file downloads, never pages to show.
            if (is_app_blob_uri(uri)) {
                // Turns the navigation into a download, which the context then announces with
                // "download-started".
                webkit_policy_decision_download(decision);
                return TRUE;
            }
            spdlog::warn("refused navigation to {}", uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            spdlog::warn("refused to open a window for {}", target_uri(decision));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        // Response decisions, for example, keep WebKit's default handling.
        default:
            return FALSE;
    }
}

}  // namespace

void guard_navigation(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace qv::shell
