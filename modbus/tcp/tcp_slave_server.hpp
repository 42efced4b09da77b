#pragma once
// Starting a Modbus TCP slave: the listening socket, a fresh register store, the log
// queue, and the server task that accepts masters until it is stopped.
#include <memory>

#include "modbus/server/serve_loops.hpp"
#include "modbus/server/started_slave.hpp"
#include "modbus/types/records.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

// Fails with "invalid socket address syntax" when bind_addr and port do not form a
// numeric socket address (an IPv6 bind_addr with or without its brackets), with the error of AllowedMasters::parse for a list entry that
// is not an IP address, or with the socket error of opening the listener; nothing has
// started then. On success the server task has been launched on a strand of the executor.
//
// The server task accepts masters and serves each on its own task, on one of the serving
// loops (modbus/server/serve_loops.hpp, started here when they do not run yet; the task
// holds them), with its own copy of the request service, until it is
// stopped (running_task.hpp) or an accept fails. A master not in config.allowed_masters
// (when the list is not empty) is closed at once, unread, and logged (function code 0,
// "Refused master 127.0.0.2: not in the allowed list"); it is never counted as connected.
// With config.read_only every write is refused (slave_service.hpp). Then it closes the
// listening socket and queues a last entry, function code 0, "Server stopped". An accept
// that fails for want of descriptors or memory does not stop it: it is retried after a
// short pause (logged once per spell), so a crowd of masters cannot end the server for
// good. When the server ends it closes every connection it accepted: no master goes on
// reading or writing a store that was discarded. The queue closes when the server, the
// units (StartedSlave::units, held by whoever installed the slave) and every connection
// are gone.
//
// Diagnostics (spdlog): info "Modbus slave server listening on {}" and "Slave server
// stopped"; error "Slave server error: {}" for a failed accept and "Slave connection
// error: {}" for a connection that ends with an error.
Result<StartedSlave> start_slave_server(const SlaveConfig& config, asio::any_io_executor executor,
                                        std::shared_ptr<ServeLoops> loops);

}  // namespace qv::modbus
