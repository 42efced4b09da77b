#pragma once
// A well-behaved master that is not our code: libmodbus reading the same holding
// registers over and over on its own thread, a few hundred times a second, keeping the
// time and the correctness of every round trip. Tests compare the reads of a stretch
// under some load with a stretch measured before it in the same run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qv::test {

struct ReadStretch {
    std::size_t reads = 0;
    std::size_t failures = 0;  // errors, time-outs (3 s) and wrong words
    std::chrono::microseconds median{0};
    std::chrono::microseconds slowest{0};
    std::string first_error;
};

class SteadyMaster {
public:
    // Reads holding registers 0 .. expected.size() - 1 of 127.0.0.1:port and checks them
    // against expected. Check connected() before relying on it.
    SteadyMaster(std::uint16_t port, std::vector<std::uint16_t> expected);
    ~SteadyMaster();
    SteadyMaster(const SteadyMaster&) = delete;
    SteadyMaster& operator=(const SteadyMaster&) = delete;

    bool connected() const { return connected_; }

    // The reads since the last call (or since the start), after waiting until there are
    // at least min_reads of them; fewer only when the limit passed first.
    ReadStretch stretch(std::size_t min_reads = 1, std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    struct Sample {
        std::chrono::microseconds took;
        bool ok;
    };
    void run();

    void* ctx_ = nullptr;  // modbus_t
    std::vector<std::uint16_t> expected_;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<Sample> samples_;
    std::string first_error_;
    std::thread thread_;
};

// Served as before: every read of the stretch right, enough of them, and a median round
// trip within a generous multiple of the baseline's (plus a floor for a busy machine).
::testing::AssertionResult served_as_before(const ReadStretch& baseline, const ReadStretch& stretch,
                                            std::size_t min_reads = 20);

}  // namespace qv::test
