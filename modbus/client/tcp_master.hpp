#pragma once
// Opening a master session over a Modbus TCP connection.
#include <memory>

#include "modbus/client/master_outcome.hpp"
#include "modbus/client/modbus_client.hpp"
#include "modbus/types/records.hpp"

namespace qv::modbus {

// Opens a TCP connection to config.ip:config.port (numeric addresses only), waiting at
// most config.timeout_ms, and yields a session that opens it again when it is lost. Fails
// with InvalidConfig ("Invalid address '{}': invalid socket address syntax") or
// ConnectionFailed ("{} (os error {})"). With config.tls the connection is Modbus/TCP
// Security (tls_client_session.hpp): an unusable file fails with InvalidConfig, a refused
// handshake or certificate with ConnectionFailed. Nothing is sent and nothing is logged. The
// session's I/O runs on a strand of the caller's executor.
Task<Outcome<std::shared_ptr<ModbusClient>>> connect_tcp(ModbusConfig config);

// One plain TCP connection attempt to the endpoint, on `strand`, by the deadline; the
// error is the text for the log.
Task<Result<std::unique_ptr<RegisterLink>>> open_tcp_link(asio::any_io_executor strand, asio::ip::tcp::endpoint endpoint,
                                                          std::uint8_t unit_id, std::chrono::steady_clock::time_point deadline);

}  // namespace qv::modbus
