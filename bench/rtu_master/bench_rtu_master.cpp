// "read_tags" over RTU through quorvik-headless, against pymodbus's serial server on the
// other end of a socat pseudo-terminal pair, at 115200 8N1; one call in flight, as the
// page's poll timer makes them. For reads of 1, 10 and 125 registers (one request each)
// it prints calls per second and the median call, beside:
//  - the line's limit for the same frames: request and answer on the wire, each after
//    its 1.75 ms of silence. A pseudo-terminal carries bytes at no baud rate at all, so
//    the measured rate can pass this limit; what bounds it is the silence our master
//    keeps before each request and the time the slave takes;
//  - pymodbus's own RTU client against the same slave, for how fast that slave answers.
//   rtu_master_bench HEADLESS PEERS_DIR RATE_SCRIPT [CALLS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../support/bench_result.hpp"
#include "../support/headless_calls.hpp"
#include "support/child_process.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qv::test::ChildProcess;
using bench::await_reply;
using bench::Figures;
using bench::time_calls;
namespace fs = std::filesystem;

namespace {

constexpr double kBaud = 115200;
constexpr double kBitsPerChar = 10;      // 8N1
constexpr double kSilenceS = 1.75e-3;    // inter-frame silence above 19200 baud

// One read of n registers: 8 bytes out, 5 + 2n back, two silences.
double line_limit(int n) { return 1.0 / ((8 + 5 + 2 * n) * kBitsPerChar / kBaud + 2 * kSilenceS); }

std::string read_tags_line(int id, int n) {
    return bench::read_tags_line(id, n, [](int i) {
        return R"({"name":"R)" + std::to_string(i) + R"(","address":)" + std::to_string(i) + "}";
    });
}

bool run_headless(const std::string& bin, const std::string& port, int n, int calls, Figures& out) {
    ChildProcess host({bin});
    if (!host.started()) return false;
    host.write(R"({"id":0,"cmd":"connect_rtu","args":{"serialConfig":{"port_name":")" + port +
               R"(","baud_rate":115200,"data_bits":8,"stop_bits":1,"parity":"none"},"unitId":1}})" + "\n");
    std::string reply;
    if (!await_reply(host, 0, &reply) || reply.find(R"("ok":null)") == std::string::npos) {
        std::fprintf(stderr, "connect_rtu failed: %s\n", reply.c_str());
        return false;
    }
    int id = 1;
    for (int i = 0; i < calls / 10; ++i, ++id) {
        host.write(read_tags_line(id, n));
        if (!await_reply(host, id, &reply)) return false;
    }
    if (reply.find("null") != std::string::npos) {
        std::fprintf(stderr, "a read failed: %s\n", reply.c_str());
        return false;
    }
    if (!time_calls(host, calls, id, [&](int call_id) { return read_tags_line(call_id, n); }, out)) return false;
    host.close_stdin();
    host.wait(5s);
    return true;
}

bool run_reference(const std::string& script, const std::string& port, int n, int calls, Figures& out) {
    ChildProcess ref({"/usr/bin/python3", script, port, std::to_string(n), std::to_string(calls)});
    auto line = ref.read_line(120s);
    ref.wait(5s);
    return line && std::sscanf(line->c_str(), "calls_per_s %lf median_us %lf", &out.calls_per_s, &out.median_us) == 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s HEADLESS PEERS_DIR RATE_SCRIPT [CALLS]\n", argv[0]);
        return 2;
    }
    const int calls = argc > 4 ? std::atoi(argv[4]) : 1000;

    std::string dir = (fs::temp_directory_path() / "qv-rtu-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) return 1;
    const std::string ours = dir + "/ours", theirs = dir + "/theirs";
    ChildProcess socat({"socat", "pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + theirs});
    for (auto end = Clock::now() + 5s; !(fs::exists(ours) && fs::exists(theirs)); std::this_thread::sleep_for(5ms)) {
        if (Clock::now() > end) {
            std::fprintf(stderr, "socat made no pseudo-terminals\n");
            return 1;
        }
    }
    std::string words;
    for (int i = 0; i < 125; ++i) words += (i ? "," : "") + std::to_string(i + 1);
    ChildProcess slave({"/usr/bin/python3", std::string(argv[2]) + "/pymodbus_rtu_slave.py", theirs,
                        R"({"holding":[{"at":0,"words":[)" + words + "]}]}", "600"});
    auto serving = slave.read_line(15s);
    if (!serving || *serving != "serving") {
        std::fprintf(stderr, "the pymodbus RTU slave did not start\n");
        return 1;
    }

    std::printf("RTU at 115200 8N1 over a pseudo-terminal, %d calls per size, one in flight\n", calls);
    std::printf("%-10s %16s %14s %16s %18s %22s\n", "registers", "read_tags/s", "median us", "line limit/s",
                "pymodbus client/s", "pymodbus median us");
    for (int n : {1, 10, 125}) {
        Figures ours_f, ref;
        if (!run_headless(argv[1], ours, n, calls, ours_f)) {
            std::fprintf(stderr, "read_tags of %d registers failed\n", n);
            return 1;
        }
        // The reference opens the same end afterwards: one user of the port at a time.
        if (!run_reference(argv[3], ours, n, calls, ref)) {
            std::fprintf(stderr, "the pymodbus client failed\n");
            return 1;
        }
        std::printf("%-10d %16.0f %14.0f %16.0f %18.0f %22.0f\n", n, ours_f.calls_per_s, ours_f.median_us,
                    line_limit(n), ref.calls_per_s, ref.median_us);
        const std::string regs = std::to_string(n) + (n == 1 ? " register" : " registers");
        bench::record({"rtu_master", "read_tags/s, " + regs, ours_f.calls_per_s, "calls/s", "the line's limit",
                       line_limit(n)});
        bench::record({"rtu_master", "read_tags median, " + regs, ours_f.median_us, "us",
                       "pymodbus RTU client median", ref.median_us});
    }
    slave.close_stdin();
    slave.wait(5s);
    socat.kill();
    fs::remove_all(dir);
    return 0;
}
