/*
 * Serves the test page's messages: queueing chooser answers, closing the window, or emitting a run
 * of events. Requests are read on the main thread, where the first two are also answered. An emit
 * run is posted to the executor instead, and its reply returns to the main thread after the last
 * event.
 */
#include "app/shell/automation/test_hooks.hpp"

#include <cstdint>
#include <string>

#include <spdlog/spdlog.h>

#include "app/shell/main_thread.hpp"
#include "app/shell/script_reply.hpp"
#include "platform/json/value.hpp"

namespace qv::shell {

namespace {

constexpr const char* kHandler = "quorvikTest";
constexpr std::uint64_t kMaxEvents = 10'000'000;

// Holds references and is never freed, so the event sink and the chooser answers must live as long
// as messages can arrive.
struct Hooks {
    EventSink& events;
    asio::any_io_executor executor;
    ChooserAnswers& answers;
    GtkWindow* window;
};

std::string error_reply(const std::string& text) { return Json{{"err", text}}.dump(); }

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* hooks = static_cast<Hooks*>(data);
    const ScriptReply pending = ScriptReply::hold(reply, value);

    const Json request = message_json(value);
    if (request.is_object() && request.value("op", "") == "answer-chooser" && request.contains("paths") &&
        request["paths"].is_array()) {
        // Entries that are not text are skipped. The reply counts the whole queue, including
        // answers left from earlier requests.
        for (const auto& p : request["paths"]) {
            if (p.is_string()) hooks->answers.push(p.get<std::string>());
        }
        pending.answer(Json{{"ok", hooks->answers.waiting()}}.dump());
        return TRUE;
    }
    if (request.is_object() && request.value("op", "") == "close-window") {
        pending.answer(Json{{"ok", nullptr}}.dump());
        gtk_window_close(hooks->window);
        return TRUE;
    }
    // The unsigned check comes before the conversion, so -1 or 2.5 is refused rather than
    // converted. A count of exactly kMaxEvents is still accepted.
    if (!request.is_object() || request.value("op", "") != "emit" || !request.contains("count") ||
        !request["count"].is_number_unsigned() || request["count"].get<std::uint64_t>() > kMaxEvents) {
        pending.answer(error_reply("expected {\"op\":\"emit\",\"event\":name,\"count\":n}"));
        return TRUE;
    }
    const auto count = request["count"].get<std::uint64_t>();
    std::string event = request.value("event", "traffic-log");
    Json payload = request.value("payload", Json::object());
    // The sequence number is set by key below, which needs an object.
    if (!payload.is_object()) payload = Json::object();

    // The loop may run for millions of events, so it is kept off the main thread. The reply handle
    // is copied into the task because this function returns first.
    asio::post(hooks->executor, [hooks, pending, count, event = std::move(event), payload = std::move(payload)]() mutable {
        for (std::uint64_t i = 0; i < count; ++i) {
            payload["seq"] = i;
            hooks->events.emit(event, payload);
        }
        run_on_main([pending, count] { pending.answer(Json{{"ok", count}}.dump()); });
    });
    return TRUE;
}

}  // namespace

bool install_test_hooks(ShellParts& parts, ChooserAnswers& answers) {
    auto* hooks = new Hooks{parts.events, parts.executor, answers, parts.window};  // for the life of the process
    const std::string signal = std::string("script-message-with-reply-received::") + kHandler;
    // Connected before the handler is registered, so no message can arrive without a listener.
    g_signal_connect(parts.web.content, signal.c_str(), G_CALLBACK(on_message), hooks);
    return webkit_user_content_manager_register_script_message_handler_with_reply(parts.web.content, kHandler,
                                                                                   nullptr);
}

}  // namespace qv::shell
