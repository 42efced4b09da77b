// "read_tags" through quorvik-headless beside the raw libmodbus round trip, on the same
// local libmodbus slave in the same run. 18 float32 tags at 2999, 3001, ... (one request
// of 36 registers), one call in flight, as the page's poll timer makes them. A third
// figure, "read_tags" of an empty list on the same connected host, is the cost of the
// host and the command layer alone (pipes, dispatch, reply), without any Modbus. The
// mixed case is a poll as the page sends it for blocks of several areas and overrides,
// with the words asked for: 24 tags in four requests (6 float32 holding registers in
// the session's order, 6 uint16 input registers for unit 1, 6 coils, 6 float32 holding
// registers read "little" from unit 2), beside libmodbus making the same four requests.
// Both cases are also made in this process through the command layer alone ("in
// process"): the pipes' two crossings cost about as much as the 1.3x target allows the
// whole command path, so only that row can show whether the command path meets it.
//   bench_master_read HEADLESS SLAVE RAW_CLIENT [CALLS] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/bench_result.hpp"
#include "../support/headless_calls.hpp"
#include "in_process_calls.hpp"
#include "support/child_process.hpp"

using namespace std::chrono_literals;
using qv::test::ChildProcess;
using bench::await_reply;
using bench::Figures;
using bench::time_calls;

namespace {

std::string read_tags_line(int id, int n_tags = 18) {
    return bench::read_tags_line(id, n_tags, [](int i) {
        return R"({"name":"B)" + std::to_string(i / 3 + 1) + ".T" + std::to_string(i % 3 + 1) + R"(","address":)" +
               std::to_string(2999 + 2 * i) + R"(,"type":"float32"})";
    });
}

std::string mixed_tag(int i) {
    const std::string n = std::to_string(i % 6);
    switch (i / 6) {
        case 0: return R"({"name":"H)" + n + R"(","address":)" + std::to_string(2999 + 2 * (i % 6)) + R"(,"type":"float32"})";
        case 1:
            return R"({"name":"I)" + n + R"(","address":)" + std::to_string(200 + i % 6) +
                   R"(,"type":"uint16","register_area":"input","unit_id":1})";
        case 2: return R"({"name":"C)" + n + R"(","address":)" + std::to_string(100 + i % 6) + R"(,"type":"bool","register_area":"coil"})";
        default:
            return R"({"name":"L)" + n + R"(","address":)" + std::to_string(3200 + 2 * (i % 6)) +
                   R"(,"type":"float32","endianness":"little","unit_id":2})";
    }
}

std::string mixed_line(int id) {
    std::string line = bench::read_tags_line(id, 24, mixed_tag);
    // The page's form: {"tags": [...], "words": true}.
    line.insert(line.size() - 3, R"(,"words":true)");
    return line;
}

// What the case reads: its request lines, and a reply that shows every area was read right.
struct Case {
    int n_tags;
    bool mixed = false;
    std::string line(int id) const { return mixed ? mixed_line(id) : read_tags_line(id, n_tags); }
    bool reply_ok(const std::string& reply) const {
        if (mixed)
            return reply.find(R"({"value":{"Float64":6.0},"words":[6]})") != std::string::npos &&
                   reply.find(R"({"value":{"Float64":1.0},"words":[1]})") != std::string::npos &&
                   reply.find(R"({"value":{"Float64":1.0},"words":[0,16256]})") != std::string::npos;
        return n_tags != 18 || (reply.find(R"({"Float64":1.0})") != std::string::npos &&
                                reply.find(R"({"Float64":18.0})") != std::string::npos);
    }
};

bool run_headless(const std::string& bin, int port, int calls, Figures& out, Case what = {18}) {
    ChildProcess host({bin});
    if (!host.started()) return false;
    host.write(R"({"id":0,"cmd":"connect","args":{"config":{"ip":"127.0.0.1","port":)" + std::to_string(port) + "}}}\n");
    std::string reply;
    if (!await_reply(host, 0, &reply) || reply.find(R"("ok":null)") == std::string::npos) {
        std::fprintf(stderr, "connect failed: %s\n", reply.c_str());
        return false;
    }
    const int warmup = calls / 10;
    int id = 1;
    for (int i = 0; i < warmup; ++i, ++id) {
        host.write(what.line(id));
        if (!await_reply(host, id, &reply)) return false;
    }
    if (!what.reply_ok(reply)) {
        std::fprintf(stderr, "unexpected values: %s\n", reply.c_str());
        return false;
    }
    if (!time_calls(host, calls, id, [&](int call_id) { return what.line(call_id); }, out)) return false;
    host.close_stdin();
    host.wait(5s);
    return true;
}

bool run_in_process(int port, int calls, Figures& out, Case what) {
    std::string reply;
    if (!bench::time_in_process(port, calls / 10, calls, [&](int id) { return what.line(id); }, &reply, out))
        return false;
    if (!what.reply_ok(reply)) {
        std::fprintf(stderr, "unexpected values in process: %s\n", reply.c_str());
        return false;
    }
    return true;
}

bool run_raw(const std::string& bin, int port, int calls, Figures& out, bool mixed = false) {
    std::vector<std::string> args{bin, std::to_string(port), std::to_string(calls)};
    if (mixed) args.push_back("mixed");
    ChildProcess raw(args);
    auto line = raw.read_line(120s);
    raw.wait(5s);
    int n = 0;
    double seconds = 0;
    return line && std::sscanf(line->c_str(), "calls %d seconds %lf calls_per_s %lf median_us %lf", &n, &seconds,
                               &out.calls_per_s, &out.median_us) == 4;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s HEADLESS SLAVE RAW_CLIENT [CALLS] [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int calls = argc > 4 ? std::atoi(argv[4]) : 5000;
    const int rounds = std::max(1, argc > 5 ? std::atoi(argv[5]) : 5);

    ChildProcess slave({argv[2]});
    auto listening = slave.read_line(10s);
    int port = 0;
    if (!listening || std::sscanf(listening->c_str(), "listening %d", &port) != 1) {
        std::fprintf(stderr, "the slave did not start\n");
        return 1;
    }

    std::printf("read_tags of 18 float32 tags (one request of 36 registers), %d calls per round\n", calls);
    std::printf("%-6s %22s %14s %18s %20s %7s %8s %24s %17s %7s %17s %7s\n", "round", "raw libmodbus calls/s",
                "raw median us", "read_tags calls/s", "read_tags median us", "ratio", "added",
                "empty read_tags median us", "in process med us", "ratio", "mixed in proc us", "ratio");
    std::vector<double> raw_medians, cmd_medians, raw_rates, cmd_rates, empty_medians, ratios;
    std::vector<double> mixed_raw_medians, mixed_medians, mixed_ratios;
    std::vector<double> inproc_medians, inproc_ratios, mixed_inproc_medians, mixed_inproc_ratios;
    for (int r = 1; r <= rounds; ++r) {
        Figures raw, cmd, empty, mixed_raw, mixed, inproc, mixed_inproc;
        if (!run_raw(argv[3], port, calls, raw) || !run_headless(argv[1], port, calls, cmd) ||
            !run_headless(argv[1], port, calls, empty, {0}) || !run_raw(argv[3], port, calls, mixed_raw, true) ||
            !run_headless(argv[1], port, calls, mixed, {24, true}) || !run_in_process(port, calls, inproc, {18}) ||
            !run_in_process(port, calls, mixed_inproc, {24, true})) {
            std::fprintf(stderr, "round %d failed\n", r);
            return 1;
        }
        mixed_raw_medians.push_back(mixed_raw.median_us);
        mixed_medians.push_back(mixed.median_us);
        mixed_ratios.push_back(mixed.median_us / mixed_raw.median_us);
        inproc_medians.push_back(inproc.median_us);
        inproc_ratios.push_back(inproc.median_us / raw.median_us);
        mixed_inproc_medians.push_back(mixed_inproc.median_us);
        mixed_inproc_ratios.push_back(mixed_inproc.median_us / mixed_raw.median_us);
        raw_medians.push_back(raw.median_us);
        cmd_medians.push_back(cmd.median_us);
        raw_rates.push_back(raw.calls_per_s);
        cmd_rates.push_back(cmd.calls_per_s);
        empty_medians.push_back(empty.median_us);
        const double ratio = cmd.median_us / raw.median_us;
        ratios.push_back(ratio);
        std::printf("%-6d %22.0f %14.1f %18.0f %20.1f %6.2fx %7.0f%% %24.1f %17.1f %6.2fx %17.1f %6.2fx\n", r,
                    raw.calls_per_s, raw.median_us, cmd.calls_per_s, cmd.median_us, ratio, 100.0 * (ratio - 1),
                    empty.median_us, inproc.median_us, inproc_ratios.back(), mixed_inproc.median_us,
                    mixed_inproc_ratios.back());
    }
    // A round measures its raw round trip and its read_tags calls one right after the
    // other, so the verdict compares the two within a round: the round whose ratio is the
    // median of all rounds' ratios. The machine's load shifts both figures between rounds
    // (on a virtual machine the raw round trip alone moves between 25 and 90 us), and
    // medians taken over the rounds separately could pair a slow round's calls with a
    // fast round's anchor.
    std::vector<int> order(rounds);
    for (int i = 0; i < rounds; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return ratios[a] < ratios[b]; });
    const int median_round = order[rounds / 2];
    const double raw_m = raw_medians[median_round], cmd_m = cmd_medians[median_round];
    const double added = 100.0 * (cmd_m - raw_m) / raw_m;
    std::printf("median round (%d): raw %.1f us, read_tags %.1f us, ratio %.2fx (rounds' ratios %.2fx to %.2fx), "
                "the command path adds %.0f%% (target: at most 30%%) %s\n",
                median_round + 1, raw_m, cmd_m, cmd_m / raw_m, ratios[order.front()], ratios[order.back()], added,
                added <= 30 ? "PASS" : "FAIL");
    // The host's own hop (two pipe crossings, parsing, dispatch, the reply) is in every
    // call, Modbus or not: what read_tags adds beyond it and the raw round trip is the
    // master session's share.
    const double empty_m = empty_medians[median_round];
    std::printf("empty read_tags %.1f us (target: under 15 us) %s; read_tags beyond raw + empty: %.1f us\n", empty_m,
                empty_m < 15 ? "PASS" : "FAIL", cmd_m - raw_m - empty_m);
    // The mixed case's verdict-free figure, from its own median round.
    std::vector<int> mixed_order(order);
    std::sort(mixed_order.begin(), mixed_order.end(), [&](int a, int b) { return mixed_ratios[a] < mixed_ratios[b]; });
    const int mixed_round = mixed_order[rounds / 2];
    const double mixed_raw_m = mixed_raw_medians[mixed_round], mixed_m = mixed_medians[mixed_round];
    std::printf("mixed areas and overrides, with words (24 tags, four requests): median round (%d): raw %.1f us, "
                "read_tags %.1f us, ratio %.2fx (target: at most 1.2x) %s\n",
                mixed_round + 1, mixed_raw_m, mixed_m, mixed_m / mixed_raw_m,
                mixed_m <= 1.2 * mixed_raw_m ? "PASS" : "FAIL");
    // The in-process rows, each from the round whose ratio is their median.
    const auto median_of = [rounds](const std::vector<double>& ratios_of) {
        std::vector<int> by(rounds);
        for (int i = 0; i < rounds; ++i) by[i] = i;
        std::sort(by.begin(), by.end(), [&](int a, int b) { return ratios_of[a] < ratios_of[b]; });
        return by[rounds / 2];
    };
    const int inproc_round = median_of(inproc_ratios);
    const double inproc_m = inproc_medians[inproc_round], inproc_raw = raw_medians[inproc_round];
    std::printf("read_tags in process (command layer, no pipes): median round (%d): raw %.1f us, read_tags %.1f us, "
                "ratio %.2fx (target: at most 1.3x) %s\n",
                inproc_round + 1, inproc_raw, inproc_m, inproc_m / inproc_raw,
                inproc_m <= 1.3 * inproc_raw ? "PASS" : "FAIL");
    const int mixed_inproc_round = median_of(mixed_inproc_ratios);
    const double mixed_inproc_m = mixed_inproc_medians[mixed_inproc_round],
                 mixed_inproc_raw = mixed_raw_medians[mixed_inproc_round];
    std::printf("mixed in process: median round (%d): raw %.1f us, read_tags %.1f us, ratio %.2fx (target: at most "
                "1.2x) %s\n",
                mixed_inproc_round + 1, mixed_inproc_raw, mixed_inproc_m, mixed_inproc_m / mixed_inproc_raw,
                mixed_inproc_m <= 1.2 * mixed_inproc_raw ? "PASS" : "FAIL");
    bench::record({"master_read", "read_tags of 18 float32 tags in process (no pipes): median", inproc_m, "us",
                   "raw libmodbus round trip: median", inproc_raw, "<= 1.3 x anchor"});
    bench::record({"master_read", "read_tags of 24 mixed tags in process (no pipes): median", mixed_inproc_m, "us",
                   "raw libmodbus, the same four requests: median", mixed_inproc_raw, "<= 1.2 x anchor"});
    bench::record({"master_read", "read_tags of 24 tags in four areas and orders, with words: median", mixed_m, "us",
                   "raw libmodbus, the same four requests: median", mixed_raw_m, "<= 1.2 x anchor"});
    bench::record({"master_read", "read_tags of 18 float32 tags: median", cmd_m, "us",
                   "raw libmodbus round trip: median", raw_m, "<= 1.3 x anchor"});
    bench::record({"master_read", "read_tags of 18 float32 tags: calls/s", cmd_rates[median_round], "calls/s",
                   "raw libmodbus round trip: calls/s", raw_rates[median_round]});
    bench::record({"master_read", "empty read_tags (host and command layer): median", empty_m, "us",
                   "raw libmodbus round trip: median", raw_m, "< 15 us"});
    slave.close_stdin();
    slave.wait(5s);
    return 0;
}
