/*
 * Holds the window open on a close request until the page has answered or its time is up.
 * on_delete_event calls the page's hook and starts a timer; on_hook_answered and on_no_answer then
 * end the wait, both closing through close_now. If the page answers "asking", the window stays
 * until a later message or close request. One CloseRequest carries the state between these
 * callbacks.
 */
#include "app/shell/close_request.hpp"

#include <string>

#include <spdlog/spdlog.h>

#include "app/shell/script_reply.hpp"
#include "platform/json/value.hpp"

namespace qv::shell {

namespace {

struct CloseRequest {
    GtkWindow* window;
    WebKitWebView* view;
    bool allowed = false;      // the page said close, or had its chance
    bool waiting = false;      // the hook was called and has not answered yet
    guint answer_timer = 0;
};

void close_now(CloseRequest* c) {
    // The timer, a late hook answer and a page message can each get here; only the first may
    // destroy the window.
    if (c->allowed) return;
    c->allowed = true;
    if (c->answer_timer != 0) g_source_remove(c->answer_timer);
    c->answer_timer = 0;
    // Destroying the widget does not raise "delete-event", so the page is not asked again.
    gtk_widget_destroy(GTK_WIDGET(c->window));
}

gboolean on_no_answer(gpointer data) {
    auto* c = static_cast<CloseRequest*>(data);
    // Cleared first, because the return value below removes this source and close_now must not
    // remove it too.
    c->answer_timer = 0;
    spdlog::warn("the page did not answer the close request within {} ms; closing", kCloseAnswerMs);
    close_now(c);
    return G_SOURCE_REMOVE;
}

void on_hook_answered(GObject* view, GAsyncResult* result, gpointer data) {
    auto* c = static_cast<CloseRequest*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // Stays empty when the call failed or returned something other than text. Anything but
    // "asking" closes, so a broken page cannot hold the window.
    std::string answer;
    if (value && jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        answer = text ? text : "";
        g_free(text);
    }
    if (value) g_object_unref(value);
    if (error) {
        spdlog::warn("the page could not be asked before closing: {}", error->message);
        g_error_free(error);
    }
    if (!c->waiting) return;  // already closed by the timer
    c->waiting = false;
    if (answer == "asking") {
        // The page shows its question and closes the window itself if the user says so.
        if (c->answer_timer != 0) g_source_remove(c->answer_timer);
        c->answer_timer = 0;
        return;
    }
    close_now(c);
}

// TRUE stops GTK's own close and FALSE lets it go on. A second request during the wait is
// swallowed, so the hook is not called twice; after "asking", a new request asks again.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* c = static_cast<CloseRequest*>(data);
    if (c->allowed) return FALSE;
    if (c->waiting) return TRUE;
    c->waiting = true;
    c->answer_timer = g_timeout_add(kCloseAnswerMs, on_no_answer, c);
    // If the page has not defined the hook, this script throws, and the error reaches
    // on_hook_answered as an empty answer.
    const std::string body = std::string("return await window.") + kCloseHookGlobal + "();";
    webkit_web_view_call_async_javascript_function(c->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_hook_answered, c);
    return TRUE;  // kept open until the page answers
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* c = static_cast<CloseRequest*>(data);
    const ScriptReply pending = ScriptReply::hold(reply, value);
    const Json request = message_json(value);
    // A missing or non-text op becomes "" and falls into the unknown request reply.
    const std::string op =
        request.is_object() && request.contains("op") && request["op"].is_string() ? request["op"].get<std::string>() : "";
    if (op != "close" && op != "quit") {
        pending.answer(Json{{"err", "unknown window request"}}.dump());
        return TRUE;
    }
    // Answered before acting, since close_now destroys the window that holds the waiting page.
    pending.answer(Json{{"ok", nullptr}}.dump());
    // "close" skips the question, while "quit" raises "delete-event" and so goes through the hook.
    if (op == "close") close_now(c);
    else gtk_window_close(c->window);
    return TRUE;
}

}  // namespace

bool attach_close_request(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content) {
    auto* c = new CloseRequest{window, view};  // for the life of the process
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), c);
    const std::string signal = std::string("script-message-with-reply-received::") + kWindowHandler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), c);
    return webkit_user_content_manager_register_script_message_handler_with_reply(content, kWindowHandler, nullptr);
}

}  // namespace qv::shell
