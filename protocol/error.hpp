#pragma once
// The error every master operation reports; each member reads as one text for the page.
#include <string>
#include <variant>

namespace qv::protocol {

struct ProtocolError {
    enum class Kind { ConnectionFailed, Timeout, ReadFailed, WriteFailed, NotConnected, InvalidConfig, Protocol };

    Kind kind;
    std::string payload;  // empty for NotConnected

    static ProtocolError connection_failed(std::string p) { return {Kind::ConnectionFailed, std::move(p)}; }
    static ProtocolError timeout(std::string p) { return {Kind::Timeout, std::move(p)}; }
    static ProtocolError read_failed(std::string p) { return {Kind::ReadFailed, std::move(p)}; }
    static ProtocolError write_failed(std::string p) { return {Kind::WriteFailed, std::move(p)}; }
    static ProtocolError not_connected() { return {Kind::NotConnected, {}}; }
    static ProtocolError invalid_config(std::string p) { return {Kind::InvalidConfig, std::move(p)}; }
    static ProtocolError protocol(std::string p) { return {Kind::Protocol, std::move(p)}; }

    // "Connection failed: {}", "Timeout: {}", ... "Not connected".
    std::string text() const;
};

}  // namespace qv::protocol
