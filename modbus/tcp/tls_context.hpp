#pragma once
// Modbus/TCP Security's TLS settings as OpenSSL contexts: TLS 1.2 or 1.3 only, the CA,
// certificate and key read from PEM files through the bounded file reader (no file is
// read whole before its size is known, and no key material reaches a log or an error).
#include <memory>

#include <boost/asio/ssl.hpp>

#include "modbus/types/records.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

namespace ssl = asio::ssl;

// The master's side. With a CA file the slave's certificate must chain to it; without
// one, the handshake takes any certificate and the session checks the accepted
// fingerprint afterwards (tls_client_session.hpp). A certificate and key, when given,
// answer a slave that asks for one.
Result<std::shared_ptr<ssl::context>> make_tls_client_context(const TlsSettings& settings);

// After the handshake of a context made without a master certificate: the slave asked
// for one. Under TLS 1.3 the slave's refusal would only come with its first answer.
bool slave_asked_for_certificate(SSL* ssl);

// The slave's side: its certificate and key are required, and so is a CA when masters
// must present a certificate (require_client_cert), which is then verified against it.
Result<std::shared_ptr<ssl::context>> make_tls_server_context(const TlsSettings& settings);

// The handshake's failure in the user's words, with the peer's certificate verdict when
// that was the cause ("certificate has expired"). `peer` is "the slave" or "the master".
std::string tls_failure_text(const boost::system::error_code& ec, SSL* ssl, std::string_view peer);

}  // namespace qv::modbus
