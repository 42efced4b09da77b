// A simulated site under a plant's polling: one `quorvik-sim --site` serving 50 devices
// on 50 loopback ports, each polled by its own libmodbus master every 100 ms for 20
// float32 tags (one 40-register read of an inverter's block), for 20 s.
//
//   sim_site_bench QUORVIK_SIM [seconds]
//
// Reports each poll's frame time (request sent to answer received, at the master) as
// p50/p99/max, the polls answered against those scheduled, and quorvik-sim's CPU (share
// of one core over the polling) and resident memory at the end. How late a master's
// polls run behind their schedule is the master's business, not measured here.
#include <modbus.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_result.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kDevices = 50;
constexpr auto kPollEvery = 100ms;
constexpr int kTags = 20;                // float32 tags, two registers each
constexpr int kBase = 30769;             // the inverter template's base address
constexpr const char* kTemplate = "sma-inverter";

int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// utime + stime of the process, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close_paren = text.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::istringstream rest(text.substr(close_paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

double status_kib(pid_t pid, const std::string& key) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1);
    return 0;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sim_site_bench QUORVIK_SIM [seconds]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    std::vector<int> ports;
    std::string site = "{\"devices\": [";
    for (int i = 0; i < kDevices; ++i) {
        ports.push_back(free_port());
        site += std::string(i ? ", " : "") + "{\"template\": \"" + kTemplate + "\", \"unit\": 1, \"port\": " +
                std::to_string(ports.back()) + ", \"seed\": " + std::to_string(i) + "}";
    }
    site += "]}";
    char folder[] = "/tmp/sim_site_benchXXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string path = std::string(folder) + "/site.json";
    std::ofstream(path) << site;

    const pid_t sim = fork();
    if (sim == 0) {
        execl(argv[1], argv[1], "--site", path.c_str(), "--bind", "127.0.0.1", "--quiet", nullptr);
        _exit(127);
    }
    const auto stop_sim = [&] {
        kill(sim, SIGTERM);
        int status = 0;
        waitpid(sim, &status, 0);
        std::remove(path.c_str());
        rmdir(folder);
    };

    // Every listener is open once the last port accepts (they open in the file's order).
    std::vector<modbus_t*> masters(kDevices, nullptr);
    const auto ready_by = Clock::now() + 10s;
    for (int i = 0; i < kDevices; ++i) {
        masters[i] = modbus_new_tcp("127.0.0.1", ports[i]);
        modbus_set_response_timeout(masters[i], 1, 0);
        modbus_set_slave(masters[i], 1);  // libmodbus's default, 255, is a unit the site does not serve
        while (modbus_connect(masters[i]) != 0) {
            if (Clock::now() > ready_by) {
                std::fprintf(stderr, "quorvik-sim did not listen on port %d within 10 s\n", ports[i]);
                stop_sim();
                return 1;
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    std::mutex m;
    std::vector<double> frame_ms;
    std::atomic<int> failed{0};
    const long ticks_before = cpu_ticks(sim);
    const auto start = Clock::now() + 50ms;
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> pollers;
    for (int i = 0; i < kDevices; ++i) {
        pollers.emplace_back([&, i] {
            std::vector<double> mine;
            std::uint16_t words[kTags * 2];
            // Devices' schedules are spread over the interval, as a master's would drift apart.
            auto next = start + kPollEvery * i / kDevices;
            while (next < end) {
                std::this_thread::sleep_until(next);
                const auto t0 = Clock::now();
                const int n = modbus_read_registers(masters[i], kBase, kTags * 2, words);
                const auto t1 = Clock::now();
                if (n == kTags * 2)
                    mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                else if (failed++ == 0)
                    std::fprintf(stderr, "first failed poll: %s\n", modbus_strerror(errno));
                next += kPollEvery;
            }
            std::lock_guard lk(m);
            frame_ms.insert(frame_ms.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : pollers) t.join();
    const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    const long ticks_after = cpu_ticks(sim);
    const double rss_mib = status_kib(sim, "VmRSS") / 1024;
    const double peak_mib = status_kib(sim, "VmHWM") / 1024;
    for (auto* ctx : masters) {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    stop_sim();

    const double cpu_pct = 100.0 * static_cast<double>(ticks_after - ticks_before) /
                           static_cast<double>(sysconf(_SC_CLK_TCK)) / wall_s;
    const int scheduled = kDevices * static_cast<int>(std::chrono::seconds(seconds) / kPollEvery);
    const double p50 = percentile(frame_ms, 0.50), p99 = percentile(frame_ms, 0.99);
    const double max = frame_ms.empty() ? 0 : *std::max_element(frame_ms.begin(), frame_ms.end());
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("%d devices on %d ports, %d tags each every %lld ms for %d s (load average %.2f)\n", kDevices, kDevices,
                kTags, static_cast<long long>(kPollEvery.count()), seconds, load[0]);
    std::printf("polls answered %zu of about %d scheduled, %d failed\n", frame_ms.size(), scheduled, failed.load());
    std::printf("frame time ms: p50 %.3f  p99 %.3f  max %.3f\n", p50, p99, max);
    std::printf("quorvik-sim: CPU %.1f %% of one core, RSS %.1f MiB (peak %.1f MiB)\n", cpu_pct, rss_mib, peak_mib);

    const std::string b = "sim_site";
    bench::record({b, "frame time p99, 50 devices", p99, "ms", "", 0, "< 50 ms"});
    bench::record({b, "frame time p50, 50 devices", p50, "ms"});
    bench::record({b, "polls answered", static_cast<double>(frame_ms.size()), "polls", "polls scheduled",
                   static_cast<double>(scheduled)});
    bench::record({b, "failed polls", static_cast<double>(failed.load()), "polls", "", 0, "0"});
    bench::record({b, "quorvik-sim CPU", cpu_pct, "% of a core"});
    bench::record({b, "quorvik-sim RSS", rss_mib, "MiB"});
    return failed.load() == 0 && !frame_ms.empty() ? 0 : 1;
}
