#pragma once
// What the client-slot lock guards: the installed master session, if any, and the end
// of the traffic forwarder that served the last one.
#include <memory>
#include <string>

#include "platform/mpsc_queue.hpp"
#include "protocol/traits.hpp"

namespace qv {

// Nothing is ever sent on a forwarder's end queue: it closes when that forwarder ends.
struct ForwarderEnded {};

struct MasterSlot {
    std::unique_ptr<protocol::ProtocolClient> session;  // absent: not connected
    std::string serial_port;  // the port the installed session holds; empty for a TCP session
    // Closes once the last installed session's forwarder has emitted its final entry.
    // The next forwarder waits for it, so the traffic of two sessions never interleaves.
    Receiver<ForwarderEnded> last_forwarder;
};

}  // namespace qv
