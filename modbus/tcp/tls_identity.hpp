#pragma once
// Who is at the other end of a Modbus/TCP Security connection, read off its certificate:
// the subject's common name, the certificate's SHA-256 fingerprint, and the Modbus role
// (the role extension, OID 1.3.6.1.4.1.50316.802.1, a UTF8String).
#include <optional>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

namespace qv::modbus {

inline constexpr std::string_view modbus_role_oid = "1.3.6.1.4.1.50316.802.1";

struct PeerIdentity {
    bool has_certificate = false;
    std::string common_name;           // empty when the subject has none
    std::string fingerprint;           // "AB:CD:...", 32 pairs
    std::optional<std::string> role;   // nothing without the role extension
};

PeerIdentity peer_identity(SSL* ssl);

// The rule for writes: a role that names writing ("write", "operator", "admin", in any
// case, anywhere in the text, as in "ReadWrite" or "Operator") may write; any other role,
// no role and no certificate may only read.
bool role_may_write(const std::optional<std::string>& role);

// "AB:CD:..." from a fingerprint given with or without colons, in any case; nothing when
// it is not 32 bytes of hex.
std::optional<std::string> normalised_fingerprint(std::string_view text);

}  // namespace qv::modbus
