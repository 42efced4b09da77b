#pragma once
// A reply to a script message that is answered later, possibly after a trip through a
// worker thread. It holds its references as plain pointers so copies may travel to any
// thread; answer() must run on the main thread, exactly once.
#include <string>

#include <webkit2/webkit2.h>

#include "platform/json/value.hpp"

namespace qv::shell {

class ScriptReply {
public:
    // Main thread, inside the message handler.
    static ScriptReply hold(WebKitScriptMessageReply* reply, JSCValue* message);

    // Main thread: resolves the page's promise with the text and releases the reply.
    void answer(const std::string& text) const;

private:
    WebKitScriptMessageReply* reply_ = nullptr;
    JSCContext* context_ = nullptr;  // the message's own context, to build the answer in
};

// A message of the test hooks or file requests as JSON: a discarded value when it is
// not text or not JSON.
Json message_json(JSCValue* message);

}  // namespace qv::shell
