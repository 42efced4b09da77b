#pragma once
// What the client-slot lock guards: the installed master session, if any, and the end
// of the traffic forwarder that served the last one.
#include <memory>
#include <string>

#include "platform/running_task.hpp"
#include "protocol/traits.hpp"

namespace qv {

struct MasterSlot {
    std::unique_ptr<protocol::ProtocolClient> session;  // absent: not connected
    std::string serial_port;  // the port the installed session holds; empty for a TCP session
    // The forwarder of the last installed session; it ends once it has emitted that
    // session's final entry. The next forwarder waits for that end, so the traffic of two
    // sessions never interleaves.
    RunningTask last_forwarder;
};

}  // namespace qv
