#pragma once
// A slave's side of one Modbus/TCP Security connection: the TLS handshake (by a
// deadline), who the master is (its certificate's common name and Modbus role), then the
// same frames as plain Modbus TCP inside TLS records.
#include <chrono>

#include "modbus/server/slave_service.hpp"
#include "modbus/server/slave_units.hpp"
#include "modbus/tcp/tcp_server_connection.hpp"
#include "modbus/tcp/tls_context.hpp"
#include "platform/mpsc_queue.hpp"

namespace qv::modbus {

// A master that has not finished its handshake by then is closed.
inline constexpr std::chrono::seconds tls_handshake_limit{5};

// Each connection logs one slave-log line: refused, with the handshake's failure in the
// user's words (kind Error: "TLS master 127.0.0.1 refused: TLS handshake with the master
// failed: the master presented no certificate, and one is required"), or admitted with
// who it is and what it may do (kind Info: `TLS master 127.0.0.1: "ops-panel", role
// "operator", may write`). A master whose role does not allow writes (tls_identity.hpp)
// is served read-only (as is every master of a read-only slave): its writes are answered
// with exception 01 and logged. Requests reach the units as on a plain connection.
// Ends like serve_connection_on; a refused handshake ends with its text.
Task<Result<void>> serve_tls_connection_on(asio::ip::tcp::socket& socket, ssl::context& context,
                                           SlaveUnits::Router units, bool slave_read_only, ConnectionRules rules,
                                           Sender<SlaveLogEntry> log_tx);

}  // namespace qv::modbus
