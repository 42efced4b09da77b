#pragma once
// The master's commands. Each takes an optional "device" (the last argument): the
// device it acts on, "default" when it names none; a device that does not exist is an
// error ('No device "x"'), except for a connect, which adds it.
#include <memory>
#include <string>
#include <vector>

#include "app/commands/traffic_forwarder.hpp"
#include "app/devices/device.hpp"
#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"
#include "modbus/client/modbus_client.hpp"
#include "modbus/types/records.hpp"

namespace qv::commands {
// Puts an opened session into the device's slot with a new traffic queue and forwarder,
// discarding the session there. `serial_port` names the port it holds ("" for TCP).
// `disconnects` is the device's SessionInterrupt::disconnects() as the connect began:
// when a disconnect came since, the opened session is closed instead, and the answer is
// the error to give.
Task<std::optional<std::string>> install_session(CommandContext& ctx, std::shared_ptr<Device> device,
                                                 std::shared_ptr<modbus::ModbusClient> session,
                                                 std::uint64_t disconnects, TrafficOrigin origin,
                                                 std::string serial_port = {});

// Emits one "connection-state" event: {"device", "state", "detail"} and, while a
// reconnect is pending, "retry_in_ms"; the device list shows the state from then on.
void report_connection_state(EventSink& events, Device& device, const modbus::LinkStateChange& change);

Task<CommandResult> connect(CommandContext& ctx, modbus::ModbusConfig config, Optional<std::string> device);
Task<CommandResult> disconnect(CommandContext& ctx, Optional<std::string> device);
// Ends the device's session, if any; the device stays in the list.
Task<CommandResult> disconnect_device(CommandContext& ctx, std::shared_ptr<Device> device);
// With `words` true, each tag's value comes with the register words it was read from.
// With `failures` true, the answer is {"readings", "failure": null or the read's first
// failure}, and a read nothing answered is answered so too rather than failing.
Task<CommandResult> read_tags(CommandContext& ctx, std::vector<modbus::ModbusTag> tags, Optional<bool> words,
                              Optional<bool> failures, Optional<std::string> device);
Task<CommandResult> write_tag(CommandContext& ctx, modbus::ModbusTag tag, modbus::ModbusValue value,
                              Optional<std::uint8_t> function, Optional<std::string> device);
// {"requests", "responses", "exceptions": {"02": n}, "timeouts", "errors", "retries",
// "reconnects", "response_us": {"min", "mean", "max", "p50", "p95", "p99"}}; with reset,
// counting starts again.
Task<CommandResult> master_stats(CommandContext& ctx, Optional<bool> reset, Optional<std::string> device);
// While the connection is lost: the next reconnect attempt now. {"started": true}, or
// false when an attempt was under way already; an error when nothing is lost.
Task<CommandResult> reconnect_now(CommandContext& ctx, Optional<std::string> device);
}  // namespace qv::commands
