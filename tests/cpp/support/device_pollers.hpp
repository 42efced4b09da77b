#pragma once
// Master devices read over and over, each from a thread of its own, as the page's poll
// timers do: one holding register of each, counted as good when it holds the value
// expected, bad otherwise (a failed read among them).
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/dispatch_helpers.hpp"

namespace qv::test {

inline std::string read_word_args(const std::string& device, std::uint16_t address = 0) {
    return R"({"device": ")" + device + R"(", "tags": [{"name": "W", "address": )" + std::to_string(address) + "}]}";
}

struct PolledDevice {
    std::string device;
    double value = 0;  // what its register holds
    std::uint16_t address = 0;
};

struct DevicePollers {
    std::atomic<bool> stop{false};
    std::vector<std::atomic<int>> good;
    std::vector<std::atomic<int>> bad;
    std::vector<std::thread> threads;

    DevicePollers(Dispatcher& d, const std::vector<PolledDevice>& devices)
        : good(devices.size()), bad(devices.size()) {
        for (std::size_t i = 0; i < devices.size(); ++i)
            threads.emplace_back([this, &d, i, args = read_word_args(devices[i].device, devices[i].address),
                                  want = devices[i].value] {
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
