#pragma once
// Calls through the command layer inside this process, without the headless host's
// pipes: each request line parsed as the host parses it, dispatched on the worker that
// holds the session (as the host's reader does), its result serialised as the host
// serialises it. One call in flight; the next is made from the reply of the one before.
#include <functional>
#include <string>

#include "../support/headless_calls.hpp"

namespace bench {

// Connects to the slave on `port`, makes `warmup` calls (the last reply in
// `*last_reply`), then times `calls` more; line_of(id) gives each request line.
bool time_in_process(int port, int warmup, int calls, const std::function<std::string(int)>& line_of,
                     std::string* last_reply, Figures& out);

}  // namespace bench
