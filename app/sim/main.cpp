// quorvik-sim: serves a simulated instrument (a device template) as a Modbus slave over
// TCP or a serial line, without a window, until SIGINT, SIGTERM or SIGHUP.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <pthread.h>

#include "app/app_state.hpp"
#include "app/dispatcher.hpp"
#include "app/sim/builtin_templates.hpp"
#include "app/sim/open_connections.hpp"
#include "app/sim/sim_activity.hpp"
#include "app/sim/sim_options.hpp"
#include "app/sim/sim_service.hpp"
#include "app/sim/template_map.hpp"
#include "app/version/version.hpp"
#include "app/worker_pool.hpp"
#include "modbus/simulator/register_layout.hpp"
#include "platform/open_files.hpp"

namespace {

constexpr int kUsageError = 2;
constexpr int kRunError = 1;

void say(const std::string& line) { std::fprintf(stderr, "quorvik-sim: %s\n", line.c_str()); }

int usage_error(const std::string& why) {
    say(why);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(qv::sim::kUsage.size()), qv::sim::kUsage.data());
    return kUsageError;
}

qv::Result<qv::modbus::SimDeviceProfile> builtin(const std::vector<qv::modbus::SimDeviceProfile>& all, const std::string& id) {
    for (const auto& t : all)
        if (t.id == id) return t;
    return qv::Err{"unknown template '" + id + "' (quorvik-sim --list shows them)"};
}

// One port (or the serial line) and the devices on it, served through an application
// state and a dispatcher of its own: each is a slave like the window's.
struct Line {
    qv::sim::SimOptions options;  // its port
    std::vector<qv::sim::ServedDevice> devices;
    qv::AppState state;
    std::unique_ptr<qv::Dispatcher> dispatcher;
};

// The lines to serve, in the order their ports first appear; errors are bad arguments.
qv::Result<std::vector<std::unique_ptr<Line>>> lines_to_serve(const qv::sim::SimOptions& o) {
    std::vector<std::unique_ptr<Line>> lines;
    // Port 0: the command line's --port or --rtu.
    auto add_line = [&](std::uint16_t port) -> Line& {
        for (auto& l : lines)
            if (l->options.port == (port ? port : o.port)) return *l;
        auto line = std::make_unique<Line>();
        line->options = o;
        if (port) line->options.port = port;
        lines.push_back(std::move(line));
        return *lines.back();
    };
    if (!o.template_file.empty() || !o.template_id.empty()) {
        auto all = qv::sim::builtin_templates();
        if (!all) return std::move(all).take_error();
        auto profile = o.template_file.empty() ? builtin(*all, o.template_id) : qv::sim::read_template_file(o.template_file);
        if (!profile) return std::move(profile).take_error();
        add_line(0).devices.push_back({std::move(profile).value(), o.unit_id, std::nullopt});
        return lines;
    }
    auto devices = o.devices;
    if (!o.site_file.empty()) {
        auto read = qv::sim::read_site_file(o.site_file);
        if (!read) return std::move(read).take_error();
        devices = std::move(read).value();
    }
    auto all = qv::sim::builtin_templates();
    if (!all) return std::move(all).take_error();
    std::vector<std::string> known;
    for (const auto& t : *all) known.push_back(t.id);
    if (auto checked = qv::sim::check_site(devices, known); !checked) return std::move(checked).take_error();
    for (const auto& d : devices) {
        auto profile = builtin(*all, d.template_id);
        if (!profile) return std::move(profile).take_error();
        add_line(d.port).devices.push_back({std::move(profile).value(), d.unit, d.seed});
    }
    return lines;
}

std::string registers_text(const qv::modbus::SimDeviceProfile& p) {
    return std::to_string(p.base_address) + "-" + std::to_string(qv::modbus::required_registers(p) - 1);
}

}  // namespace

int main(int argc, char** argv) {
    qv::raise_open_file_limit();
    // The signals that end the run wait for the main thread's sigtimedwait; every thread
    // started later inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // A closed terminal ends the run as cleanly as a stop.
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A reader of the activity lines that went away (`quorvik-sim ... 2>&1 | head -1`)
    // makes those writes fail, and the device keeps serving.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string_view> args(argv + 1, argv + argc);
    auto parsed = qv::sim::parse_sim_options(args);
    if (!parsed) return usage_error(parsed.error());
    const auto& options = *parsed;

    switch (options.action) {
    case qv::sim::SimAction::Version:
        return qv::print_version_if_asked(argc, argv, "quorvik-sim") ? 0 : kUsageError;
    case qv::sim::SimAction::Help:
        std::printf("%.*s\n\n%.*s", static_cast<int>(qv::sim::kUsage.size()), qv::sim::kUsage.data(),
                    static_cast<int>(qv::sim::kHelp.size()), qv::sim::kHelp.data());
        return 0;
    case qv::sim::SimAction::List: {
        auto all = qv::sim::builtin_templates();
        if (!all) return say(all.error()), kRunError;
        if (options.map_id.empty()) {
            std::fputs(qv::sim::template_table(*all).c_str(), stdout);
            return 0;
        }
        const auto found = std::find_if(all->begin(), all->end(), [&](const auto& t) { return t.id == options.map_id; });
        if (found == all->end()) return usage_error("--map: unknown template '" + options.map_id + "' (quorvik-sim --list shows them)");
        const auto format = options.map_csv ? qv::sim::MapFormat::Csv : qv::sim::MapFormat::Table;
        std::fputs(qv::sim::template_map(*found, format).c_str(), stdout);
        return 0;
    }
    case qv::sim::SimAction::Serve:
        break;
    }

    auto lines = lines_to_serve(options);
    if (!lines) return usage_error(lines.error());

    qv::sim::SimActivity activity;
    qv::sim::install_activity_logger(activity, options.quiet);
    qv::WorkerPool pool(lines->size() > 1 ? 2 : 1);

    auto seeded = options;
    if (!seeded.seed) seeded.seed = std::random_device{}();
    for (auto& line : *lines) {
        line->options.seed = seeded.seed;
        line->dispatcher = std::make_unique<qv::Dispatcher>(pool, line->state, activity);
        if (auto started = qv::sim::start_serving(*line->dispatcher, line->options, line->devices); !started) {
            say(started.error());
            std::fflush(stderr);
            std::_Exit(kRunError);
        }
    }
    if (!options.quiet) {
        const auto tick = ", a tick every " + std::to_string(options.interval_ms) + " ms";
        for (const auto& line : *lines) {
            for (const auto& d : line->devices) {
                const auto& p = d.profile;
                // --template keeps its line as it was; a device names its unit.
                const bool named = options.template_id.empty() && options.template_file.empty();
                const std::string unit = named && d.unit ? " unit " + std::to_string(*d.unit) : "";
                say("serving " + p.id + " (" + p.manufacturer + " " + p.model + ")" + unit + " on " +
                    qv::sim::served_on(line->options) + ", registers " + registers_text(p) + tick + ", seed " +
                    std::to_string(d.seed.value_or(*seeded.seed)));
            }
        }
    }

    const timespec second{1, 0};
    for (;;) {
        const int sig = sigtimedwait(&stop_signals, nullptr, &second);
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) break;
        if (options.quiet) continue;
        std::optional<std::size_t> connections;
        if (!options.rtu) {
            for (const auto& line : *lines)
                if (const auto n = qv::sim::established_connections(line->options.port))
                    connections = connections.value_or(0) + *n;
        }
        if (auto line = activity.take_line(connections)) std::fprintf(stderr, "%s\n", line->c_str());
    }

    for (auto& line : *lines) qv::sim::stop_serving(*line->dispatcher);
    if (!options.quiet) say("stopped after " + std::to_string(activity.total_requests()) + " requests");
    std::fflush(stdout);
    std::fflush(stderr);
    // As in quorvik-headless: long-lived tasks may still hold the state, and the process
    // ends here without tearing them down.
    std::_Exit(0);
}
