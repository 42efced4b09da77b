// Soak: our slave under 64 outside masters for ten minutes, while a simulation ticks into
// the registers they read every 100 ms and our own master polls the same slave. Slave,
// simulation and our master live in one quorvik-headless (one AppState, as in the
// window): "slave_start" on a free loopback port, "sim_load_profile" and "sim_start"
// with 50 gauges over registers 0..99, then "connect" to that port and "read_tags" of 18
// float32 tags every 100 ms, one call in flight (a call slower than the period is
// followed at once by the next). The outside masters are soak_masters (libmodbus): one
// connection each, a read of registers 0..99 every --interval-ms.
//
//   soak_bench HEADLESS SOAK_MASTERS [--seconds S] [--masters N] [--interval-ms MS] [--samples K]
//
// Defaults: 600 s, 64 masters, 10 ms (0: as fast as one request in flight allows), 10
// samples. Prints a table of requests served, errors, the slowest answer and the host's
// VmRSS, open descriptors and threads at the start, at each sample and at the end.
// Exit status 1 when anything failed or any request went wrong.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../support/bench_result.hpp"
#include "../support/headless_calls.hpp"
#include "support/free_port.hpp"
#include "support/process_figures.hpp"
#include "support/child_process.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qv::test::ChildProcess;
namespace fs = std::filesystem;

namespace {

// Each float32 gauge takes two registers, so 50 gauges fill registers 0..99. The slave's
// register_count and the count passed to soak_masters are written out as 100 and have to change
// with it.
constexpr int kGauges = 50;       // registers 0..99
// The same limits appear as literals in profile_json and in the soak_masters arguments. All three
// must agree, or good values are counted as errors.
constexpr double kMin = 50, kMax = 150;
constexpr int kOurTags = 18;      // registers 0..35, one request
constexpr auto kOurPeriod = 100ms;

// Gauges carry no address of their own, only the profile's baseAddress 0, while read_tags_line and
// the masters read them as packed float32 pairs.
std::string profile_json() {
    std::string regs;
    for (int i = 0; i < kGauges; ++i) {
        regs += (i ? "," : "");
        regs += R"({"name":"G)" + std::to_string(i) +
                R"(","unit":"V","description":"","initial":100,"min":50,"max":150,"drift":2,"isCounter":false,"counterRate":0})";
    }
    return R"({"id":"soak","manufacturer":"Bench","model":"Soak","description":"","baseAddress":0,"registers":[)" + regs +
           "]}";
}

// Tag i sits at address 2 * i, so the last one, tag 17, covers registers 34 and 35.
std::string read_tags_line(long id) {
    return bench::read_tags_line(id, kOurTags, [](int i) {
        return R"({"name":"G)" + std::to_string(i) + R"(","address":)" + std::to_string(2 * i) + R"(,"type":"float32"})";
    });
}

// Every value of a read_tags answer is a number within the simulation's range.
bool values_good(const std::string& reply) {
    // The search below starts at ok + 5, the opening bracket, so the colon of "ok" itself is not
    // taken for a value.
    const auto ok = reply.find(R"("ok":[)");
    if (ok == std::string::npos) return false;
    int seen = 0;
    // Every quote-colon pair after the bracket must be followed by a number: 101.5 counts, while
    // null or a quoted string makes strtod consume nothing and fails the whole reply.
    for (auto at = reply.find("\":", ok + 5); at != std::string::npos; at = reply.find("\":", at + 2)) {
        const char* start = reply.c_str() + at + 2;
        char* end = nullptr;
        const double v = std::strtod(start, &end);
        // Written as a negated range test so that NaN, which compares false with everything, is
        // rejected too.
        if (end == start || !(v >= kMin && v <= kMax)) return false;
        ++seen;
    }
    // A reply with fewer or more values than the tags asked for is bad even if each value is in
    // range.
    return seen == kOurTags;
}

// The host's output: replies are kept by id for whoever waits on them, events counted.
class HostReader {
public:
    // The host must outlive the reader, whose thread reads from it until the destructor has
    // joined.
    explicit HostReader(ChildProcess& host) : host_(host), thread_([this] { run(); }) {}
    ~HostReader() {
        stop_ = true;
        thread_.join();
    }

    // Hands a reply out once, removing it from the map. Gives nullopt on time-out, or at once when
    // the output has ended without that id; a reply stored before the end is still found, because
    // the map is searched after the wait either way.
    std::optional<std::string> reply(long id, std::chrono::milliseconds timeout) {
        std::unique_lock lk(mutex_);
        if (!cv_.wait_for(lk, timeout, [&] { return replies_.count(id) || eof_; })) return std::nullopt;
        auto it = replies_.find(id);
        if (it == replies_.end()) return std::nullopt;
        std::string r = std::move(it->second);
        replies_.erase(it);
        return r;
    }

    std::atomic<std::uint64_t> slave_log{0};

private:
    void run() {
        while (!stop_) {
            // The short wait lets the loop look at stop_ again while the host is silent. No line
            // means either a pause or the end of output, and only the latter ends the loop.
            auto line = host_.read_line(200ms);
            if (!line) {
                if (host_.output_ended()) break;
                continue;
            }
            if (line->rfind(R"({"event":"slave-log")", 0) == 0) {
                // Relaxed order is enough because the counter stands alone and publishes no other
                // data.
                slave_log.fetch_add(1, std::memory_order_relaxed);
            } else if (line->rfind(R"({"id":)", 0) == 0) {
                // Skips the six characters of {"id": to reach the number. The id is read before
                // the line is moved into the map.
                const long id = std::strtol(line->c_str() + 6, nullptr, 10);
                std::lock_guard lk(mutex_);
                replies_[id] = std::move(*line);
                // Waiters share one condition variable but look for different ids, so all are
                // woken and each checks for its own.
                cv_.notify_all();
            }
        }
        // Setting eof_ under the lock and notifying wakes pending reply() calls now instead of
        // leaving them to run out their time-out.
        std::lock_guard lk(mutex_);
        eof_ = true;
        cv_.notify_all();
    }

    ChildProcess& host_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<long, std::string> replies_;
    bool eof_ = false;
    // Declared last because members are built in declaration order: the thread starts in the
    // constructor and uses the mutex, map and flags above it.
    std::thread thread_;
};

// One snapshot of the host process; growth between snapshots is what the soak looks for.
struct ProcFigures {
    long rss_kib = 0;
    long threads = 0;
    long fds = 0;
};

ProcFigures proc_figures(pid_t pid) {
    return {static_cast<long>(qv::test::resident_kib(pid)), static_cast<long>(qv::test::thread_count(pid)),
            static_cast<long>(qv::test::open_descriptors(pid))};
}

// Running totals of the outside masters, as soak_masters prints them.
struct Totals {
    double t = 0;
    // The counts run from the start of the masters, but max_us covers only the time since their
    // previous line. Reconnects stay out of errors() because the lost connection and each failed
    // reopening are already in failed.
    unsigned long long ok = 0, bad = 0, timeouts = 0, exceptions = 0, failed = 0, reconnects = 0, max_us = 0;
    unsigned long long errors() const { return bad + timeouts + exceptions + failed; }
};

// True only when all eight fields were read, which filters out the "connected" line. A failed
// parse may leave out partly filled, so the caller passes a fresh Totals for each line.
bool parse_totals(const std::string& line, Totals& out) {
    return std::sscanf(line.c_str(), "t %lf ok %llu bad %llu timeouts %llu exceptions %llu failed %llu reconnects %llu max_us %llu",
                       &out.t, &out.ok, &out.bad, &out.timeouts, &out.exceptions, &out.failed, &out.reconnects,
                       &out.max_us) == 8;
}

// Our own master: one read_tags every period, one call in flight.
struct OurMaster {
    // Atomic because the main thread prints these counters while run() is still updating them.
    std::atomic<std::uint64_t> calls{0}, failed{0}, max_us{0};
    std::atomic<bool> stop{false};
    // A plain string written by the master's thread, so it may be read only after that thread is
    // joined.
    std::string first_failure;

    void run(ChildProcess& host, HostReader& reader, long first_id) {
        auto next = Clock::now();
        for (long id = first_id; !stop; ++id) {
            const auto t0 = Clock::now();
            host.write(read_tags_line(id));
            const auto reply = reader.reply(id, 15s);
            const auto us = static_cast<std::uint64_t>(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            if (us > max_us) max_us = us;
            ++calls;
            if (!reply || !values_good(*reply)) {
                // The old value of failed is zero only once, so only the first failure's text is
                // kept.
                if (!failed++) first_failure = reply ? *reply : "no answer within 15 s";
                // A missing reply ends this master for good, whereas a reply with bad values is
                // counted and polling goes on.
                if (!reply) return;
            }
            // A call of 30 ms leaves the next start 100 ms after the previous one. A call of 250
            // ms gives max(100, 250) = 250, so the next starts at once and the missed periods are
            // dropped instead of being made up in a burst.
            next = std::max(next + kOurPeriod, Clock::now());
            std::this_thread::sleep_until(next);
        }
    }
};

struct Options {
    double seconds = 600;
    int masters = 64;
    int interval_ms = 10;
    int samples = 10;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HEADLESS SOAK_MASTERS [--seconds S] [--masters N] [--interval-ms MS] [--samples K]\n",
                     argv[0]);
        return 2;
    }
    Options opt;
    // Options come in pairs, so a last option without a value is ignored.
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--seconds") opt.seconds = std::max(10.0, std::atof(argv[i + 1]));
        // The same 1..1024 range that soak_masters accepts; outside it that program exits without
        // running.
        if (k == "--masters") opt.masters = std::clamp(std::atoi(argv[i + 1]), 1, 1024);
        if (k == "--interval-ms") opt.interval_ms = std::max(0, std::atoi(argv[i + 1]));
        if (k == "--samples") opt.samples = std::clamp(std::atoi(argv[i + 1]), 1, 1000);
    }

    // The host's diagnostics (the slave's log among them) go to a file beside the temp dir.
    const std::string diag = (fs::temp_directory_path() / ("quorvik-soak-" + std::to_string(::getpid()) + ".log")).string();
    // The shell receives the host's path as $0 and the log as $1, and the quotes keep paths with
    // spaces whole. exec replaces the shell, so host.pid() and the exit status belong to the host
    // itself and the memory figures are not the shell's.
    ChildProcess host({"/bin/sh", "-c", "exec \"$0\" 2>>\"$1\"", argv[1], diag});
    if (!host.started()) return 1;
    HostReader reader(host);
    long next_id = 1;
    // Used only before our master's thread starts and after it is joined, so next_id needs no
    // lock. The time-out text holds no "ok" key, so expect_ok treats silence as a failure.
    auto call = [&](const std::string& cmd, const std::string& args) -> std::string {
        const long id = next_id++;
        host.write(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}\n");
        return reader.reply(id, 15s).value_or("no answer within 15 s");
    };
    auto expect_ok = [&](const std::string& cmd, const std::string& args) {
        const std::string r = call(cmd, args);
        if (r.find(R"("ok":)") != std::string::npos) return true;
        std::fprintf(stderr, "%s failed: %s\n", cmd.c_str(), r.c_str());
        return false;
    };

    // A port the system just handed out; another taker in between is retried.
    std::uint16_t port = 0;
    // port stays 0 until a start succeeds, and the check after the loop relies on that when all
    // five attempts fail.
    for (int attempt = 0; attempt < 5 && !port; ++attempt) {
        const std::uint16_t p = qv::test::free_tcp_port();
        const std::string r = call("slave_start", R"({"config":{"port":)" + std::to_string(p) +
                                                      R"(,"unit_id":1,"register_count":100,"bind_addr":"127.0.0.1"}})");
        if (r.find(R"("ok":)") != std::string::npos) port = p;
        else std::fprintf(stderr, "slave_start on %u: %s\n", p, r.c_str());
    }
    const std::string profile = profile_json();
    if (!port || !expect_ok("sim_load_profile", R"({"profile":)" + profile + "}") ||
        !expect_ok("sim_start", R"({"profile":)" + profile + R"(,"intervalMs":100})") ||
        !expect_ok("connect", R"({"config":{"ip":"127.0.0.1","port":)" + std::to_string(port) + "}}"))
        return 1;

    // Taken once slave, simulation and our master are running but before any outside master
    // connects, so later differences come from the load.
    const ProcFigures at_start = proc_figures(host.pid());
    std::printf("soak: %d outside masters (libmodbus, 100 registers every %d ms%s), our master (read_tags of %d float32 "
                "every 100 ms, one in flight), simulation of %d gauges every 100 ms; %.0f s on 127.0.0.1:%u\n",
                opt.masters, opt.interval_ms, opt.interval_ms ? "" : ": as fast as one in flight allows", kOurTags,
                kGauges, opt.seconds, port);
    std::printf("%-8s %14s %10s %7s %11s %10s %7s %14s %11s %5s %8s\n", "elapsed", "masters' reads", "reads/s", "errors",
                "slowest ms", "read_tags", "failed", "slave-log", "VmRSS KiB", "fds", "threads");
    // The caller supplies the rate because sample rows show the rate since the previous sample and
    // the end row the average of the whole run.
    auto row = [&](const char* label, const Totals& t, double rate, const OurMaster* ours, const ProcFigures& p) {
        std::printf("%-8s %14llu %10.0f %7llu %11.1f %10llu %7llu %14llu %11ld %5ld %8ld\n", label, t.ok + t.bad, rate,
                    t.errors(), t.max_us / 1000.0,
                    ours ? static_cast<unsigned long long>(ours->calls.load()) : 0ULL,
                    ours ? static_cast<unsigned long long>(ours->failed.load()) : 0ULL,
                    static_cast<unsigned long long>(reader.slave_log.load()), p.rss_kib, p.fds, p.threads);
        std::fflush(stdout);
    };
    row("start", Totals{}, 0, nullptr, at_start);

    OurMaster ours;
    // Our master counts ids up from next_id in its own copy. The main thread leaves next_id alone
    // until the join.
    std::thread our_thread([&] { ours.run(host, reader, next_id); });
    ChildProcess masters({argv[2], std::to_string(port), std::to_string(opt.masters), std::to_string(opt.seconds),
                          std::to_string(opt.interval_ms), "100", "50", "150"});

    Totals last, at_sample;
    std::string connected;
    std::vector<long> rss_samples;
    std::uint64_t slowest_us = 0;
    // With 600 s and 10 samples a row is due every 60 s. The one due at 600 is not printed as a
    // sample: the last periodic line comes at about 599 s, and the final totals follow
    // "connected", so they go to the end row. That makes nine sample rows.
    const double period = opt.seconds / opt.samples;
    double next_sample = period;
    bool masters_done = false;
    // The masters print every second, so ten seconds without a line ends the loop just as the end
    // of their output does.
    while (auto line = masters.read_line(10s)) {
        if (line->rfind("connected ", 0) == 0) {
            connected = *line;
            // Printed only after all master threads are joined. One more line of totals follows,
            // which must still update last but not start a sample row.
            masters_done = true;
            continue;
        }
        Totals t;
        if (!parse_totals(*line, t)) continue;
        // Lines reporting 3000, 9000 and 4000 us carry 9000 forward, so the row shows 9.0 ms.
        // Resetting last.max_us after the row starts the next interval afresh.
        t.max_us = std::max(t.max_us, last.max_us);  // the slowest since the previous sample
        last = t;
        slowest_us = std::max<std::uint64_t>(slowest_us, t.max_us);
        // The half second absorbs jitter in the masters' once-a-second lines, so a line stamped
        // 59.9 still counts for the sample due at 60.
        if (t.t + 0.5 >= next_sample && !masters_done) {
            const auto p = proc_figures(host.pid());
            rss_samples.push_back(p.rss_kib);
            char label[16];
            std::snprintf(label, sizeof label, "%.0f s", t.t);
            // If reads went from 384000 at 60 s to 768000 at 120 s, the rate is 384000 / 60 = 6400
            // per second.
            row(label, t, (t.ok + t.bad - at_sample.ok - at_sample.bad) / (t.t - at_sample.t), &ours, p);
            at_sample = t;
            last.max_us = 0;
            next_sample += period;
        }
    }
    const auto masters_status = masters.wait(10s);
    ours.stop = true;
    // The join can take as long as the call in flight, up to its 15 s time-out. After it the ids,
    // the host's input and first_failure belong to this thread again.
    our_thread.join();

    // Every answered request is one slave-log event; let the last of them arrive.
    const std::uint64_t answered = last.ok + last.bad + ours.calls.load() - ours.failed.load();
    // Ends as soon as the count is reached and gives up after 30 s. A shortfall shows in the
    // printed figures but does not decide the exit status.
    for (auto end = Clock::now() + 30s; reader.slave_log.load() < answered && Clock::now() < end;)
        std::this_thread::sleep_for(50ms);
    const ProcFigures at_end = proc_figures(host.pid());
    row("end", last, last.t > 0 ? (last.ok + last.bad) / last.t : 0, &ours, at_end);

    const auto errors = last.errors() + ours.failed.load();
    std::printf("%s; requests served: %llu (outside masters %llu, read_tags %llu); errors: %llu (bad answers %llu, "
                "timeouts %llu, exceptions %llu, failed reads %llu, our failed read_tags %llu; target 0); reconnects %llu\n",
                connected.empty() ? "the masters did not finish" : connected.c_str(),
                static_cast<unsigned long long>(last.ok + last.bad + ours.calls.load()), last.ok + last.bad,
                static_cast<unsigned long long>(ours.calls.load()), static_cast<unsigned long long>(errors), last.bad,
                last.timeouts, last.exceptions, last.failed, static_cast<unsigned long long>(ours.failed.load()),
                last.reconnects);
    std::printf("slave-log events: %llu for %llu answered requests\n",
                static_cast<unsigned long long>(reader.slave_log.load()), static_cast<unsigned long long>(answered));
    // Compared with the first sample under load, since serving the connections itself takes
    // memory. With --samples 1 no sample row is reached, and the figure from the start is used.
    const long first_rss = rss_samples.empty() ? at_start.rss_kib : rss_samples.front();
    std::printf("host VmRSS: %ld KiB at the start, %ld KiB at the first sample under load, %ld KiB at the end (%+.1f %% "
                "from the first sample; target: flat)\n",
                at_start.rss_kib, first_rss, at_end.rss_kib, 100.0 * (at_end.rss_kib - first_rss) / first_rss);
    if (ours.failed) std::printf("our first failed read_tags: %s\n", ours.first_failure.c_str());

    const std::string b = "soak";
    bench::record({b, "requests served", double(last.ok + last.bad + ours.calls.load()), "requests"});
    bench::record({b, "outside masters' reads per second", last.t > 0 ? (last.ok + last.bad) / last.t : 0, "req/s"});
    bench::record({b, "errors (bad answers, timeouts, exceptions, failed reads)", double(errors), "errors", "", 0, "0"});
    bench::record({b, "slowest answer to an outside master", slowest_us / 1000.0, "ms"});
    bench::record({b, "host VmRSS at the end", double(at_end.rss_kib), "KiB", "VmRSS at the first sample under load",
                   double(first_rss), "flat"});
    bench::record({b, "host VmRSS before the load", double(at_start.rss_kib), "KiB"});
    bench::record({b, "host open descriptors at the end", double(at_end.fds), "fds", "before the load",
                   double(at_start.fds)});

    // After the soak the host still stops everything in order.
    const bool stopped = expect_ok("disconnect", "{}") && expect_ok("sim_stop", "{}") && expect_ok("slave_stop", "{}");
    host.close_stdin();
    const auto host_status = host.wait(10s);
    // soak_masters counts as connected only those masters whose first attempt succeeded, so one
    // that got in on a retry leaves the number short and fails the run.
    const bool good = stopped && host_status && *host_status == 0 && masters_done && masters_status &&
                      *masters_status == 0 && errors == 0 &&
                      connected.find("connected " + std::to_string(opt.masters) + " of") == 0;
    // The log is kept only after a failure, when its path is printed.
    if (good) fs::remove(diag);
    else std::printf("FAILED (host diagnostics: %s)\n", diag.c_str());
    return good ? 0 : 1;
}
