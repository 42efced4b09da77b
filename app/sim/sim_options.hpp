#pragma once
// quorvik-sim's command line: what to serve (a built-in template or a template file),
// where (a TCP port or a serial line) and how (tick interval, seed, logging).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sim/bulk_options.hpp"
#include "app/sim/site.hpp"
#include "modbus/serial/serial_config.hpp"
#include "platform/result.hpp"

namespace qv::sim {

enum class SimAction { Serve, List, Version, Help };

struct SimOptions {
    SimAction action = SimAction::Serve;
    std::string template_id;    // --template, or empty
    std::string template_file;  // --template-file, or empty
    std::vector<SiteDevice> devices;  // --device (repeatable): on --port or --rtu, port 0
    std::string site_file;      // --site, or empty; exactly one of the four ways
    // TCP (--port) unless rtu is set (--rtu with --baud and --parity).
    std::uint16_t port = 0;
    std::string bind_addr = "0.0.0.0";
    // --allow (repeatable): the only masters let in; empty: anyone. --read-only: writes
    // refused with exception 01. TCP only.
    std::vector<std::string> allowed_masters;
    bool read_only = false;
    // --tls-cert and --tls-key: Modbus/TCP Security (port 802 unless --port is given).
    // --tls-ca: masters must present a certificate it signs; their role decides writes.
    std::string tls_cert;
    std::string tls_key;
    std::string tls_ca;
    // --unit: over TCP every unit id is answered unless one is given; on a serial line
    // only this one (1 when none is given) is.
    std::optional<std::uint8_t> unit_id;
    std::optional<modbus::SerialConfig> rtu;
    std::uint64_t interval_ms = 1000;
    std::optional<std::uint64_t> seed;
    // --time-scale: simulated seconds per real second; --day-cycle: the sun rises and sets.
    double time_scale = 1.0;
    bool day_cycle = false;
    // --randomise (from --seed, or 0) and --increment, each repeatable, done once the
    // simulation runs.
    std::vector<BulkRange> randomise;
    std::vector<BulkRange> increments;
    bool quiet = false;
    // --list --map ID [--csv]: print that built-in template's register map instead.
    std::string map_id;
    bool map_csv = false;
};

// The one-line usage text (without a trailing newline) and the longer help.
extern const std::string_view kUsage;
extern const std::string_view kHelp;

// Reads the arguments after the program name. The error says which argument is wrong.
Result<SimOptions> parse_sim_options(const std::vector<std::string_view>& args);

}  // namespace qv::sim
