#pragma once
// Master devices read over and over, each from a thread of its own, as the page's poll
// timers do: holding register 0 of each, counted as good when it holds the value
// expected, bad otherwise (a failed read among them).
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/dispatch_helpers.hpp"

namespace qv::test {

inline std::string read_word_args(const std::string& device) {
    return R"({"device": ")" + device + R"(", "tags": [{"name": "W", "address": 0}]})";
}

struct DevicePollers {
    std::atomic<bool> stop{false};
    std::vector<std::atomic<int>> good;
    std::vector<std::atomic<int>> bad;
    std::vector<std::thread> threads;

    // Each device with the value its register 0 holds.
    DevicePollers(Dispatcher& d, const std::vector<std::pair<std::string, double>>& devices)
        : good(devices.size()), bad(devices.size()) {
        for (std::size_t i = 0; i < devices.size(); ++i)
            threads.emplace_back([this, &d, i, args = read_word_args(devices[i].first), want = devices[i].second] {
                while (!stop) {
                    auto r = call(d, "read_tags", args, std::chrono::seconds(5));
                    if (r.ok() && (*r)[0]["Float64"] == want)
                        ++good[i];
                    else
                        ++bad[i];
                }
            });
    }
    ~DevicePollers() { halt(); }
    void halt() {
        stop = true;
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
    std::vector<int> goods() const {
        std::vector<int> out;
        for (const auto& g : good) out.push_back(g.load());
        return out;
    }
    bool each_has(int n) const {
        for (const auto& g : good)
            if (g < n) return false;
        return true;
    }
};

}  // namespace qv::test
