/*
 * Turns a master error into one line of text: a fixed prefix for its kind followed by the payload,
 * "Not connected" alone, or the bare payload for a value outside the listed kinds.
 */
#include "modbus/client/master_outcome.hpp"

namespace qv::modbus {

std::string MasterError::text() const {
    switch (kind) {
        case Kind::ConnectionFailed: return "Connection failed: " + payload;
        case Kind::Timeout: return "Timeout: " + payload;
        case Kind::ReadFailed: return "Read failed: " + payload;
        case Kind::WriteFailed: return "Write failed: " + payload;
        case Kind::NotConnected: return "Not connected";
        case Kind::InvalidConfig: return "Invalid config: " + payload;
        case Kind::Protocol: return "Protocol error: " + payload;
    }
    return payload;
}

}  // namespace qv::modbus
