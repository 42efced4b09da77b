/*
 * Turns the chosen options and devices into a sequence of dispatcher commands, each waited for
 * before the next is sent. The start works out every device's register count first, then starts
 * the slave with the first device, adds a unit for each further one, starts the simulations and
 * last applies the bulk changes. The first command that fails ends the sequence, and its error
 * text goes back to the caller.
 */
#include "app/sim/sim_service.hpp"

#include <future>

#include "app/sim/builtin_templates.hpp"
#include "modbus/simulator/register_layout.hpp"
#include "modbus/types/json_forms.hpp"
#include "platform/json/value.hpp"

namespace qv::sim {

namespace {

// One command through the dispatcher, waited for here (quorvik-sim's main thread is not
// on the pool).
CommandResult call(Dispatcher& dispatcher, std::string_view name, const Json& args) {
    // The callback holds a reference to this local promise, which works because get() waits until
    // the value is set. The callback has to run exactly once: with no call the wait never ends,
    // and a second set_value would throw.
    std::promise<CommandResult> done;
    auto answer = done.get_future();
    dispatcher.dispatch(name, json::from_json(args), [&done](CommandResult r) { done.set_value(std::move(r)); });
    return answer.get();
}

// The two commands take different shapes: the serial one has its fields at the top level, the TCP
// one has them nested under "config". Without a unit both send unit 1, but over TCP
// answer_any_unit is then true as well.
Json slave_start_args(const SimOptions& o, std::size_t registers, std::optional<std::uint8_t> unit) {
    if (o.rtu) {
        return {{"serial_config", json::write(*o.rtu)},
                {"register_count", registers},
                {"unit_id", unit.value_or(1)}};
    }
    Json config = {{"port", o.port},
                   {"unit_id", unit.value_or(1)},
                   {"answer_any_unit", !unit},
                   {"register_count", registers},
                   {"bind_addr", o.bind_addr},
                   {"allowed_masters", o.allowed_masters},
                   {"read_only", o.read_only}};
    // The certificate decides whether there is a "tls" entry at all; a CA file only adds the
    // demand for client certificates to it.
    if (!o.tls_cert.empty())
        config["tls"] = {{"cert_file", o.tls_cert},
                         {"key_file", o.tls_key},
                         {"ca_file", o.tls_ca},
                         {"require_client_cert", !o.tls_ca.empty()}};
    return {{"config", config}};
}

// --randomise and --increment, in the order given within each; they act on the first unit.
Result<void> apply_bulk(Dispatcher& dispatcher, const SimOptions& o) {
    for (const auto& r : o.randomise) {
        Json args = {{"area", r.area}, {"seed", o.seed.value_or(0)}};
        // An end of the range that was not given is left out of the arguments here, whereas the
        // increments below send 0 for it.
        if (r.first) args["first"] = *r.first;
        if (r.last) args["last"] = *r.last;
        if (auto done = call(dispatcher, "sim_randomise", args); !done) return Err{"--randomise: " + done.error()};
    }
    for (const auto& r : o.increments) {
        const Json args = {{"area", r.area}, {"first", r.first.value_or(0)}, {"last", r.last.value_or(0)}};
        if (auto done = call(dispatcher, "sim_increment", args); !done) return Err{"--increment: " + done.error()};
    }
    return {};
}

Result<std::size_t> registers_for(const modbus::SimDeviceProfile& profile) {
    const auto registers = modbus::required_registers(profile);
    // A count of 65535 still passes; 65536 is refused.
    if (registers > 65535)
        return Err{"the template needs " + std::to_string(registers) + " holding registers, more than 65535"};
    return registers;
}

}  // namespace

Result<void> start_serving(Dispatcher& dispatcher, const SimOptions& options, const std::vector<ServedDevice>& devices) {
    // Every size is known before the first command goes out, so a template that is too large fails
    // with no slave started. registers[i] belongs to devices[i].
    std::vector<std::size_t> registers;
    for (const auto& d : devices) {
        auto n = registers_for(d.profile);
        if (!n) return std::move(n).take_error();
        registers.push_back(*n);
    }
    // The list must hold at least one device, since front() of an empty vector is undefined.
    const auto& first = devices.front();
    const auto started = call(dispatcher, options.rtu ? "slave_start_rtu" : "slave_start",
                              slave_start_args(options, registers.front(), first.unit));
    if (!started) return Err{started.error()};
    // Each device after the first must name its unit, as it is dereferenced unchecked; check_site
    // refuses a device without one when several share a port.
    for (std::size_t i = 1; i < devices.size(); ++i) {
        const auto added = call(dispatcher, "slave_add_unit",
                                Json{{"unit_id", *devices[i].unit}, {"register_count", registers[i]}});
        if (!added) return Err{added.error()};
    }
    for (const auto& d : devices) {
        Json sim_args = {{"profile", modbus::to_json(d.profile)}, {"interval_ms", options.interval_ms}};
        // A device's own seed wins over the run's: 7 beside a run seed of 3 sends 7. Presence is
        // what counts, so a seed of 0 is sent too; with neither set the key is left out.
        if (const auto seed = d.seed ? d.seed : options.seed) sim_args["seed"] = *seed;
        if (options.time_scale != 1.0) sim_args["time_scale"] = options.time_scale;
        if (options.day_cycle) sim_args["day_cycle"] = true;
        if (d.unit) sim_args["unit_id"] = *d.unit;
        const auto ticking = call(dispatcher, "sim_start", sim_args);
        if (!ticking) return Err{ticking.error()};
    }
    return apply_bulk(dispatcher, options);
}

void stop_serving(Dispatcher& dispatcher) {
    (void)call(dispatcher, "sim_stop", Json::object());
    (void)call(dispatcher, "slave_stop", Json::object());
}

std::string served_on(const SimOptions& o) {
    if (o.rtu) return "RTU " + o.rtu->port_name + " " + modbus::short_text(*o.rtu);
    // A colon in the address marks IPv6, which needs brackets to keep the port apart: ::1 with
    // port 5020 gives [::1]:5020.
    const bool v6 = o.bind_addr.find(':') != std::string::npos;
    std::string out = "TCP " + (v6 ? "[" + o.bind_addr + "]" : o.bind_addr) + ":" + std::to_string(o.port);
    if (!o.tls_cert.empty()) out += o.tls_ca.empty() ? " TLS" : " TLS with master certificates";
    if (o.read_only) out += " read-only";
    if (!o.allowed_masters.empty()) {
        out += " for masters";
        for (std::size_t i = 0; i < o.allowed_masters.size(); ++i) out += (i ? ", " : " ") + o.allowed_masters[i];
        out += " only";
    }
    return out;
}

}  // namespace qv::sim
