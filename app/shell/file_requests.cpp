/*
 * Answers the page's file requests. Each message is held as a pending reply, parsed and sorted by
 * its "op"; "save_to" writes at once, while the other operations go through the chooser and are
 * answered from its callback. Reading and writing happen on the calling thread, and their outcome
 * becomes a JSON text with "ok" or "err". Paths inside error texts are shortened to the "~" form
 * before the page sees them.
 */
#include "app/shell/file_requests.hpp"

#include <string>
#include <utility>

#include <glib.h>
#include <spdlog/spdlog.h>

#include "app/shell/home_path.hpp"
#include "app/shell/script_reply.hpp"
#include "platform/json/value.hpp"
#include "platform/user_files.hpp"

namespace qv::shell {

namespace {

constexpr std::size_t kMaxOpenBytes = 16 * 1024 * 1024;

std::string err(const std::string& text) { return Json{{"err", text}}.dump(); }

// The page gets both forms: the full path to send back in later requests, and the short one to
// display.
Json where(const std::string& path) { return Json{{"path", path}, {"shown", home_relative(path, g_get_home_dir())}}; }

// With `base64` set, the content is decoded first, so binary data can travel inside a JSON string.
std::string write_file(const std::string& path, const std::string& content, bool base64) {
    std::string bytes = content;
    if (base64) {
        gsize n = 0;
        guchar* data = g_base64_decode(content.c_str(), &n);
        bytes.assign(reinterpret_cast<const char*>(data), n);
        g_free(data);
    }
    GError* error = nullptr;
    // GLib writes a temporary file and renames it over the target, so a failed write does not
    // leave a half-written file under the old name. The explicit length keeps zero bytes in
    // decoded data.
    if (!g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), &error)) {
        std::string text = "Could not save " + home_relative(path, g_get_home_dir()) + ": " + error->message;
        g_error_free(error);
        return err(text);
    }
    spdlog::info("saved {}", path);
    return Json{{"ok", where(path)}}.dump();
}

std::string read_file(const std::string& path) {
    const std::string shown = home_relative(path, g_get_home_dir());
    // Size and kind are checked before a byte is read: /dev/zero or a FIFO chosen as a
    // workspace is refused, not read whole or waited on.
    auto read = read_small_file(path, kMaxOpenBytes);
    if (!read) {
        std::string text = read.error();
        // The reader's message may quote the full path; its first occurrence is swapped for the
        // short form.
        if (const auto at = text.find(path); at != std::string::npos) text.replace(at, path.size(), shown);
        return err(text);
    }
    std::string bytes = std::move(read).value();
    // The text goes into a JSON string, which must be UTF-8. Given an explicit length, the check
    // also rejects zero bytes, so most binary files stop here; an empty file passes.
    if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
        return err("Could not open " + shown + ": not a text file");
    }
    Json ok = where(path);
    ok["text"] = std::move(bytes);
    return Json{{"ok", std::move(ok)}}.dump();
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* chooser = static_cast<Chooser*>(data);
    // The reply is held because the user may answer the dialog long after this handler has
    // returned. Every path below must answer it once.
    const ScriptReply pending = ScriptReply::hold(reply, value);
    const Json request = message_json(value);
    // A message that is not a JSON object, or has no text "op", gives an empty op and ends as an
    // unknown request.
    const std::string op = request.is_object() && request.contains("op") && request["op"].is_string()
                               ? request["op"].get<std::string>()
                               : "";
    // A missing or non-text field reads as empty. Call it only once `op` is known to be non-empty,
    // which proves that the request is an object.
    const auto text_of = [&](const char* key) {
        return request.contains(key) && request[key].is_string() ? request[key].get<std::string>() : std::string();
    };
    if (op == "save_to") {
        const std::string path = text_of("path");
        // A missing path is empty, hence not absolute, and is refused here as well.
        if (!g_path_is_absolute(path.c_str())) {
            pending.answer(err("No workspace file to save to"));
        } else {
            pending.answer(write_file(path, text_of("content"), false));
        }
        return TRUE;
    }
    if (op != "save" && op != "open" && op != "choose") {
        pending.answer(err("unknown file request"));
        return TRUE;
    }
    // "choose" also asks with the save dialog, since its path is for a file yet to be written;
    // only "open" uses the open dialog.
    ChooserRequest ask{op != "open", text_of("title"), text_of("name")};
    std::string content = text_of("content");
    const bool base64 = request.contains("base64") && request["base64"].is_boolean() && request["base64"].get<bool>();
    (*chooser)(ask, [pending, op, content = std::move(content), base64](std::optional<std::string> path) {
        if (!path) return pending.answer(Json{{"ok", nullptr}}.dump());
        if (op == "save") return pending.answer(write_file(*path, content, base64));
        if (op == "open") return pending.answer(read_file(*path));
        pending.answer(Json{{"ok", where(*path)}}.dump());
    });
    // TRUE tells WebKit that the reply is taken care of, even though the chooser may not have
    // answered yet.
    return TRUE;
}

}  // namespace

bool attach_file_requests(WebKitUserContentManager* content, Chooser chooser) {
    auto* held = new Chooser(std::move(chooser));  // for the life of the process
    // Connected before the handler is registered, so that no message can arrive with nobody
    // listening.
    const std::string signal = std::string("script-message-with-reply-received::") + kFilesHandler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), held);
    return webkit_user_content_manager_register_script_message_handler_with_reply(content, kFilesHandler, nullptr);
}

}  // namespace qv::shell
