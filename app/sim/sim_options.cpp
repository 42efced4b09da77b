/*
 * Turns the command line into one checked SimOptions, or into an error that main prints with the
 * usage text. parse_sim_options walks the arguments once, checking and storing each value by
 * itself, and then tests the combinations, since an option may come before or after the one it
 * depends on. Facts the struct cannot show, such as whether --port was given, are held in locals
 * between the two steps. The first error ends the parse. Template, site and certificate files are
 * only stored by name.
 */
#include "app/sim/sim_options.hpp"

#include <charconv>
#include <limits>

#include "modbus/tcp/allowed_masters.hpp"
#include "modbus/tcp/socket_address.hpp"
#include "modbus/types/records.hpp"

namespace qv::sim {

const std::string_view kUsage =
    "usage: quorvik-sim --list [--map ID [--csv]] | (--template ID | --template-file FILE | --device ID[:UNIT]...) "
    "(--port N [--bind ADDR] [--allow ADDR]... [--read-only] [--tls-cert FILE --tls-key FILE [--tls-ca FILE]] | "
    "--rtu DEVICE --baud N --parity N|E|O) [--unit ID] "
    "[--interval MS] [--seed N] [--time-scale N] [--day-cycle] [--randomise TABLE[:FIRST-LAST]]... "
    "[--increment TABLE:FIRST-LAST]... [--quiet] | --site FILE [--bind ADDR] [--allow ADDR]... [--read-only] "
    "[--interval MS] [--seed N] [--time-scale N] [--day-cycle] [--quiet]";

// The limits and defaults in this text are typed by hand. The 1000 ms interval repeats SimOptions,
// and 1-65535 and 86400 repeat checks in parse_sim_options, so change them together.
const std::string_view kHelp =
    "Serves a simulated Modbus instrument without a window.\n"
    "\n"
    "  --list                 print the built-in templates and exit\n"
    "  --map ID               with --list: print the template's register map (offset\n"
    "                         on the wire, name, type, unit, description) and exit\n"
    "  --csv                  with --map: print it as CSV\n"
    "  --template ID          serve a built-in template (ids from --list)\n"
    "  --template-file FILE   serve a custom template in the page's JSON form\n"
    "  --device ID[:UNIT]     serve a built-in template at this unit id (1-247); repeat\n"
    "                         to serve several on one port or line, each its own unit\n"
    "  --site FILE            serve the devices of a site file, one listener per port:\n"
    "                         {\"devices\": [{\"template\", \"unit\", \"port\", \"seed\"}]}\n"
    "  --port N               serve Modbus TCP on port N (1-65535)\n"
    "  --bind ADDR            listen on this address (default 0.0.0.0)\n"
    "  --allow ADDR           let in only masters from this IP address (repeat for\n"
    "                         more; anyone when not given)\n"
    "  --read-only            refuse every write (exception 01, Illegal Function)\n"
    "  --tls-cert FILE        serve Modbus/TCP Security (TLS 1.2/1.3, port 802 unless\n"
    "                         --port is given) with this certificate (PEM)\n"
    "  --tls-key FILE         the certificate's private key (PEM)\n"
    "  --tls-ca FILE          require master certificates signed by this CA; a master\n"
    "                         writes only with a role naming write, operator or admin\n"
    "  --unit ID              answer only this unit id (TCP: every id when not given;\n"
    "                         serial line: 1 when not given, 1-247)\n"
    "  --rtu DEVICE           serve Modbus RTU on a serial line instead of TCP\n"
    "  --baud N               the line's speed (with --rtu)\n"
    "  --parity N|E|O         the line's parity, 8 data bits, 1 stop bit (with --rtu)\n"
    "  --interval MS          time between simulation ticks (default 1000)\n"
    "  --seed N               start the random walk from this seed, for repeatable runs\n"
    "  --time-scale N         simulated seconds per real second (default 1, up to 86400)\n"
    "  --day-cycle            the sun rises at 06:00 and sets at 18:00 simulated time\n"
    "                         (an inverter makes no power at night); the clock starts at noon\n"
    "  --randomise TABLE[:FIRST-LAST]\n"
    "                         fill a table (holding, input, coil, discrete), or a range of\n"
    "                         it, with random values from --seed (repeatable)\n"
    "  --increment TABLE:FIRST-LAST\n"
    "                         count these holding or input registers up by one at every\n"
    "                         tick (repeatable)\n"
    "  --quiet                no activity lines on stderr\n"
    "  --version              print the version and exit\n";

namespace {

// Reads a plain decimal number that must fill the whole text: "5x", "-1", "+1" and " 1" all give
// nothing.
template <typename T>
std::optional<T> parse_number(std::string_view text, T min, T max) {
    std::uint64_t v = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // The range is tested on the 64-bit value before it is narrowed. As a unit id, 300 is
    // therefore refused, where casting first would have turned it into 44.
    if (text.empty() || ec != std::errc() || ptr != end || v < min || v > max) return std::nullopt;
    return static_cast<T>(v);
}

// Case matters: "e" is refused.
std::optional<modbus::Parity> parse_parity(std::string_view text) {
    if (text == "N") return modbus::Parity::None;
    if (text == "E") return modbus::Parity::Even;
    if (text == "O") return modbus::Parity::Odd;
    return std::nullopt;
}

// Puts the option's name in front, as in "--port: needs a value", so the user sees which argument
// to correct.
Err bad(std::string_view option, std::string_view what) {
    return Err{std::string(option) + ": " + std::string(what)};
}

}  // namespace

// The views in args need to live only for this call, because the result keeps its own strings.
Result<SimOptions> parse_sim_options(const std::vector<std::string_view>& args) {
    SimOptions o;
    bool saw_port = false, saw_bind = false;
    std::optional<std::uint32_t> baud;
    std::optional<modbus::Parity> parity;
    std::string rtu_device;
    // Every option name met, repeats included. It serves the duplicate check and, by its size, the
    // later test that an action stands alone.
    std::vector<std::string_view> seen;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view opt = args[i];
        // --allow, --randomise and --increment name one each time, --device one device.
        if (opt != "--allow" && opt != "--randomise" && opt != "--increment" && opt != "--device") {
            for (auto s : seen)
                if (s == opt) return bad(opt, "given twice");
        }
        seen.push_back(opt);

        if (opt == "--list") { o.action = SimAction::List; continue; }
        if (opt == "--read-only") { o.read_only = true; continue; }
        if (opt == "--version") { o.action = SimAction::Version; continue; }
        // The two spellings count as different names, so giving both passes the duplicate check
        // and is refused later as an extra option.
        if (opt == "--help" || opt == "-h") { o.action = SimAction::Help; continue; }
        if (opt == "--quiet") { o.quiet = true; continue; }
        if (opt == "--csv") { o.map_csv = true; continue; }
        if (opt == "--day-cycle") { o.day_cycle = true; continue; }

        if (i + 1 >= args.size()) return bad(opt, opt.starts_with("--") ? "needs a value" : "unknown option");
        // Stepping i here keeps the value from being read as the next option. Whatever follows is
        // taken as the value, even if it begins with dashes.
        const std::string_view val = args[++i];
        if (opt == "--template") {
            if (val.empty()) return bad(opt, "needs a template id");
            o.template_id = val;
        } else if (opt == "--map") {
            if (val.empty()) return bad(opt, "needs a template id");
            o.map_id = val;
        } else if (opt == "--template-file") {
            if (val.empty()) return bad(opt, "needs a file name");
            o.template_file = val;
        } else if (opt == "--device") {
            auto device = parse_device_arg(val);
            // Passed on as it is, without the prefix that bad() adds.
            if (!device) return std::move(device).take_error();
            o.devices.push_back(std::move(device).value());
        } else if (opt == "--site") {
            if (val.empty()) return bad(opt, "needs a file name");
            o.site_file = val;
        } else if (opt == "--port") {
            // Zero is refused because main takes a device's port 0 to mean the port or line given
            // on the command line.
            auto v = parse_number<std::uint16_t>(val, 1, 65535);
            if (!v) return bad(opt, "expected a port number 1-65535");
            o.port = *v;
            saw_port = true;
        } else if (opt == "--bind") {
            if (val.empty()) return bad(opt, "needs an address");
            // A wrong address is a wrong argument, said before anything starts.
            if (!modbus::parse_socket_address(std::string(val) + ":1")) return bad(opt, "expected an IP address");
            o.bind_addr = val;
            saw_bind = true;
        } else if (opt == "--allow") {
            // The parse is only a check; the text itself is what gets stored.
            if (!modbus::AllowedMasters::parse({std::string(val)})) return bad(opt, "expected an IP address");
            o.allowed_masters.emplace_back(val);
        } else if (opt == "--tls-cert" || opt == "--tls-key" || opt == "--tls-ca") {
            if (val.empty()) return bad(opt, "needs a file name");
            (opt == "--tls-cert" ? o.tls_cert : opt == "--tls-key" ? o.tls_key : o.tls_ca) = val;
        } else if (opt == "--unit") {
            // The wide range suits TCP. The narrower serial range has to wait until all arguments
            // are read, because --rtu may come after --unit.
            auto v = parse_number<std::uint8_t>(val, 0, 255);
            if (!v) return bad(opt, "expected a unit id 0-255");
            o.unit_id = *v;
        } else if (opt == "--interval") {
            auto v = parse_number<std::uint64_t>(val, 1, 86'400'000);
            if (!v) return bad(opt, "expected milliseconds, 1 to 86400000");
            o.interval_ms = *v;
        } else if (opt == "--seed") {
            // Every 64-bit value is allowed, 0 included. When the option is missing, seed stays
            // empty and main draws a random one.
            auto v = parse_number<std::uint64_t>(val, 0, std::numeric_limits<std::uint64_t>::max());
            if (!v) return bad(opt, "expected a whole number");
            o.seed = *v;
        } else if (opt == "--time-scale") {
            // The range test below is written as a negation so that "nan", which from_chars
            // accepts, is refused too: both of its comparisons are false.
            double v = 0;
            const auto [ptr, ec] = std::from_chars(val.data(), val.data() + val.size(), v);
            if (val.empty() || ec != std::errc() || ptr != val.data() + val.size() || !(v > 0 && v <= 86400))
                return bad(opt, "expected a number more than 0 and at most 86400");
            o.time_scale = v;
        } else if (opt == "--randomise" || opt == "--increment") {
            auto range = parse_bulk_range(val, opt == "--increment");
            if (!range) return bad(opt, range.error());
            if (opt == "--increment" && (range->area == "coil" || range->area == "discrete"))
                return bad(opt, "only holding and input registers count up");
            (opt == "--increment" ? o.increments : o.randomise).push_back(std::move(*range));
        } else if (opt == "--rtu") {
            if (val.empty()) return bad(opt, "needs a device");
            // Since an empty name is refused, a non-empty rtu_device later means that --rtu was
            // given.
            rtu_device = val;
        } else if (opt == "--baud") {
            // A failed parse returns at once, so after the loop baud holds a value exactly when
            // the option was given. The same goes for parity, and the checks below rely on it.
            baud = parse_number<std::uint32_t>(val, 1, 4'000'000);
            if (!baud) return bad(opt, "expected a speed in baud");
        } else if (opt == "--parity") {
            parity = parse_parity(val);
            if (!parity) return bad(opt, "expected N, E or O");
        } else {
            return bad(opt, "unknown option");
        }
    }

    // This and the next check settle that --csv implies --map and --map implies --list. The count
    // of an action's own options below depends on that.
    if (o.map_csv && o.map_id.empty()) return Err{"--csv: only with --list --map ID"};
    if (!o.map_id.empty() && o.action != SimAction::List) return Err{"--map: only with --list"};
    if (o.action != SimAction::Serve) {
        // --list takes --map and --csv; nothing else goes with an action.
        const std::size_t own = o.action == SimAction::List ? 1 + (o.map_id.empty() ? 0 : 1) + (o.map_csv ? 1 : 0) : 1;
        // Names cannot repeat among these options, so comparing sizes is enough. "--list --map ID
        // --csv" has 3 of its own and 3 seen; adding --quiet makes 4 seen and is refused. Two
        // actions together fail in the same way.
        if (seen.size() != own) return Err{std::string(seen.front()) + ": takes no other options"};
        return o;
    }
    // Each way counts once, so several --device options still add only 1. Empty values were
    // refused in the loop, so an empty string here means the option was not given.
    const int ways = int(!o.template_id.empty()) + int(!o.template_file.empty()) + int(!o.devices.empty()) +
                     int(!o.site_file.empty());
    if (ways != 1) return Err{"give one of --template, --template-file, --device and --site"};
    if (!o.devices.empty() && o.unit_id) return Err{"--device names its unit (ID:UNIT): --unit does not apply"};
    if (!o.site_file.empty()) {
        if (saw_port || !rtu_device.empty() || baud || parity || o.unit_id)
            return Err{"--site names each device's port and unit: --port, --rtu, --baud, --parity and --unit do not apply"};
        // Returns before the checks that demand --port or --rtu, because the ports come from the
        // site file, which main reads later.
        return o;
    }
    if (!rtu_device.empty()) {
        if (saw_port || saw_bind) return Err{"--rtu serves a serial line: --port and --bind do not apply"};
        if (!o.allowed_masters.empty() || o.read_only)
            return Err{"--rtu serves a serial line: --allow and --read-only do not apply"};
        if (!o.tls_cert.empty() || !o.tls_key.empty() || !o.tls_ca.empty())
            return Err{"--rtu serves a serial line: the --tls options do not apply"};
        // Neither has a default, so a serial line is never opened at a guessed speed or parity.
        if (!baud || !parity) return Err{"--rtu needs --baud and --parity"};
        if (o.unit_id && (*o.unit_id < 1 || *o.unit_id > 247)) return bad("--unit", "a serial line's unit ids are 1-247");
        // The 8 and 1 are the data bits and stop bit stated in the help text; no option changes
        // them. Setting rtu is also what marks the run as serial for main.
        o.rtu = modbus::SerialConfig{rtu_device, *baud, 8, 1, *parity};
    } else {
        if (baud || parity) return Err{"--baud and --parity need --rtu"};
        // Comparing the two empty() results is true when exactly one of them is given. After this,
        // the certificate alone can stand for the pair in the checks that follow.
        if (o.tls_cert.empty() != o.tls_key.empty()) return Err{"--tls-cert and --tls-key go together"};
        if (!o.tls_ca.empty() && o.tls_cert.empty()) return Err{"--tls-ca needs --tls-cert and --tls-key"};
        // Decided after the loop, so an explicit --port wins wherever it stands. Only TLS has a
        // port to fall back on; plain TCP must name one.
        if (!o.tls_cert.empty() && !saw_port) o.port = modbus::secure_modbus_port;
        else if (!saw_port) return Err{"give --port (TCP) or --rtu (serial line)"};
    }
    return o;
}

}  // namespace qv::sim
