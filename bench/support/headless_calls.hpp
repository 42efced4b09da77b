#pragma once
// Calls to quorvik-headless over its pipes, one in flight, as the page's poll timer makes
// them: the request line, waiting for the reply to one id, and timing a run of calls.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace bench {

struct Figures {
    double calls_per_s = 0;
    double median_us = 0;
};

// A "read_tags" request line of n tags; tag_of(i) gives the i-th tag's JSON object.
template <typename TagOf>
std::string read_tags_line(long id, int n, TagOf tag_of) {
    std::string tags;
    for (int i = 0; i < n; ++i) {
        if (i) tags += ',';
        tags += tag_of(i);
    }
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"read_tags","args":{"tags":[)" + tags + "]}}\n";
}

// Reads lines until the reply to `id`; traffic events in between are skipped.
inline bool await_reply(qv::test::ChildProcess& host, int id, std::string* reply) {
    using namespace std::chrono_literals;
    const std::string prefix = R"({"id":)" + std::to_string(id) + ",";
    for (;;) {
        auto line = host.read_line(10s);
        if (!line) return false;
        if (line->rfind(prefix, 0) == 0) {
            if (reply) *reply = *line;
            return true;
        }
    }
}

// Sends `calls` lines made by line_of(id), ids from `id` on, each after the reply to the
// one before; the rate over the whole run and the median call.
template <typename LineOf>
bool time_calls(qv::test::ChildProcess& host, int calls, int id, LineOf line_of, Figures& out) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> latency;
    latency.reserve(calls);
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i, ++id) {
        const std::string line = line_of(id);
        const auto t0 = Clock::now();
        host.write(line);
        if (!await_reply(host, id, nullptr)) return false;
        latency.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::nth_element(latency.begin(), latency.begin() + calls / 2, latency.end());
    out = {calls / seconds, latency[calls / 2]};
    return true;
}

}  // namespace bench
