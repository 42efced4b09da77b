/*
 * Takes text messages from the page, parses them into calls and passes these to the dispatcher.
 * Each message gets one reply handle, which travels with the call and is answered on the main
 * thread. Malformed messages are logged and answered with an error without reaching the
 * dispatcher.
 */
#include "app/shell/command_bridge.hpp"

#include <string>

#include <spdlog/spdlog.h>

#include "app/shell/bridge_message.hpp"
#include "app/shell/main_thread.hpp"
#include "app/shell/script_reply.hpp"

namespace qv::shell {

namespace {

// Keeps a huge malformed message from filling the log: at most 120 bytes and an ellipsis.
std::string excerpt(std::string_view text) {
    constexpr std::size_t kMax = 120;
    return text.size() <= kMax ? std::string(text) : std::string(text.substr(0, kMax)) + "...";
}

}  // namespace

bool CommandBridge::attach(WebKitUserContentManager* content) {
    const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
    // The signal keeps a plain pointer to this bridge, so it must stay alive at the same address.
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
    return webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
}

gboolean CommandBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
    static_cast<CommandBridge*>(self)->handle(value, reply);
    return TRUE;  // we answer every message, now or later
}

void CommandBridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
    const ScriptReply pending = ScriptReply::hold(reply, value);

    // Starts as an error, so a message that is not text takes the same reply path as a failed
    // parse.
    Result<BridgeCall> call = Err{"not a text message"};
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        call = parse_bridge_call(text ? text : "");
        // The excerpt reads the GLib string, so this has to come before g_free.
        if (!call) spdlog::warn("bridge: dropped a malformed call ({}): {}", call.error(), excerpt(text ? text : ""));
        g_free(text);
    } else {
        spdlog::warn("bridge: dropped a message that is not text");
    }
    if (!call) {
        // Not dispatched; the page's promise still settles so nothing waits for ever.
        pending.answer(encode_reply(Err{"Malformed call: " + call.error()}));
        return;
    }

    BridgeCall c = std::move(call).value();
    // handle may return before the result exists, so the callback owns a copy of the reply handle.
    dispatcher_.dispatch(c.cmd, std::move(c.args), [pending](CommandResult result) {
        // Worker thread (or this one, for an unknown command): encode here, answer on main.
        run_on_main([pending, text = encode_reply(result)] { pending.answer(text); });
    });
}

}  // namespace qv::shell
