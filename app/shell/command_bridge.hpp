#pragma once
// Page-to-back-end calls: the page posts a call to the "quorvik" message handler and
// awaits the reply promise; the call goes to the dispatcher, whose answer comes back on
// a worker thread and is handed to the main thread to resolve that promise.
#include <webkit2/webkit2.h>

#include "app/dispatcher.hpp"

namespace qv::shell {

inline constexpr const char* kMessageHandler = "quorvik";

class CommandBridge {
public:
    explicit CommandBridge(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
    CommandBridge(const CommandBridge&) = delete;
    CommandBridge& operator=(const CommandBridge&) = delete;

    // Main thread; the bridge must outlive the content manager's views.
    bool attach(WebKitUserContentManager* content);

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    void handle(JSCValue* value, WebKitScriptMessageReply* reply);

    Dispatcher& dispatcher_;
};

}  // namespace qv::shell
