/*
 * Keeps a script message's reply and context alive until the answer is ready, and parses message
 * texts without throwing.
 */
#include "app/shell/script_reply.hpp"

namespace qv::shell {

ScriptReply ScriptReply::hold(WebKitScriptMessageReply* reply, JSCValue* message) {
    ScriptReply r;
    r.reply_ = webkit_script_message_reply_ref(reply);
    r.context_ = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    return r;
}

// Drops the references taken by hold(). Copies share them without counting, so once one copy has
// answered, the others must not be used.
void ScriptReply::answer(const std::string& text) const {
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
}

Json message_json(JSCValue* message) {
    if (!jsc_value_is_string(message)) return Json(Json::value_t::discarded);
    gchar* text = jsc_value_to_string(message);
    // With exceptions off, bad JSON yields a discarded value, for which is_object() is false.
    Json parsed = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
    return parsed;
}

}  // namespace qv::shell
