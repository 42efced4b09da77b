// quorvik-sim: serves a simulated instrument (a device template) as a Modbus slave over
// TCP or a serial line, without a window, until SIGINT, SIGTERM or SIGHUP.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

qv::Result<qv::modbus::SimDeviceProfile> chosen_template(const qv::sim::SimOptions& o) {
    if (!o.template_file.empty()) return qv::sim::read_template_file(o.template_file);
    auto all = qv::sim::builtin_templates();
    if (!all) return std::move(all).take_error();
    for (auto& t : *all)
        if (t.id == o.template_id) return std::move(t);
    return qv::Err{"unknown template '" + o.template_id + "' (quorvik-sim --list shows them)"};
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

    auto profile = chosen_template(options);
    if (!profile) return usage_error(profile.error());

    qv::sim::SimActivity activity;
    qv::sim::install_activity_logger(activity, options.quiet);
    qv::WorkerPool pool(1);
    qv::AppState state;
    qv::Dispatcher dispatcher(pool, state, activity);

    auto seeded = options;
    if (!seeded.seed) seeded.seed = std::random_device{}();
    if (auto started = qv::sim::start_serving(dispatcher, seeded, *profile); !started) {
        say(started.error());
        std::fflush(stderr);
        std::_Exit(kRunError);
    }
    if (!options.quiet) {
        say("serving " + profile->id + " (" + profile->manufacturer + " " + profile->model + ") on " +
            qv::sim::served_on(options) + ", registers " + std::to_string(profile->base_address) + "-" +
            std::to_string(qv::modbus::required_registers(*profile) - 1) + ", a tick every " +
            std::to_string(options.interval_ms) + " ms, seed " + std::to_string(*seeded.seed));
    }

    const timespec second{1, 0};
    for (;;) {
        const int sig = sigtimedwait(&stop_signals, nullptr, &second);
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) break;
        if (options.quiet) continue;
        const auto connections = options.rtu ? std::nullopt : qv::sim::established_connections(options.port);
        if (auto line = activity.take_line(connections)) std::fprintf(stderr, "%s\n", line->c_str());
    }

    qv::sim::stop_serving(dispatcher);
    if (!options.quiet) say("stopped after " + std::to_string(activity.total_requests()) + " requests");
    std::fflush(stdout);
    std::fflush(stderr);
    // As in quorvik-headless: long-lived tasks may still hold the state, and the process
    // ends here without tearing them down.
    std::_Exit(0);
}
