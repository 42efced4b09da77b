// quorvik-headless: the back end without a window, driven by JSON lines on stdin.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "app/app_state.hpp"
#include "app/dispatcher.hpp"
#include "app/headless/headless_host.hpp"
#include "app/version/version.hpp"
#include "app/worker_pool.hpp"
#include "platform/open_files.hpp"

int main(int argc, char** argv) {
    if (qv::print_version_if_asked(argc, argv, "quorvik-headless")) return 0;
    // Diagnostics on stderr; stdout carries only protocol lines.
    spdlog::set_default_logger(spdlog::stderr_color_mt("quorvik"));
    qv::raise_open_file_limit();

    qv::WorkerPool pool;
    qv::AppState state;
    qv::HeadlessHost host(STDOUT_FILENO);
    qv::Dispatcher dispatcher(pool, state, host);

    host.run(STDIN_FILENO, pool.executor(), dispatcher);

    // Long-lived tasks (forwarders, servers) may still hold the state; the process ends
    // here without tearing them down, as closing the window does.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
