/*
 * A thread reads the registers through libmodbus in a loop and stores, under m_, how long a read
 * took and whether its words were right. stretch(), on the test's thread, swaps those samples out
 * and condenses them into counts, a median and a slowest time, and served_as_before() judges one
 * such result against an earlier one. Once the thread has started, only run() uses the connection,
 * and the destructor joins the thread before it frees the context.
 */
#include "support/steady_master.hpp"

#include <algorithm>
#include <cerrno>

#include <modbus.h>

namespace qv::test {

namespace {

modbus_t* as_ctx(void* p) { return static_cast<modbus_t*>(p); }

}  // namespace

SteadyMaster::SteadyMaster(std::uint16_t port, std::vector<std::uint16_t> expected) : expected_(std::move(expected)) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    ctx_ = ctx;
    if (!ctx) return;
    modbus_set_response_timeout(ctx, 3, 0);
    if (modbus_connect(ctx) != 0) return;
    connected_ = true;
    // connected_ is set before the thread exists and never changes afterwards, so reading it needs
    // no lock. After an early return no thread runs, and stretch() comes back at once with no
    // reads.
    thread_ = std::thread([this] { run(); });
}

SteadyMaster::~SteadyMaster() {
    stop_ = true;
    // The join must come before the context is freed, because run() may still be inside a read; it
    // can take as long as the 3 s response time-out.
    if (thread_.joinable()) thread_.join();
    if (ctx_) {
        modbus_close(as_ctx(ctx_));
        modbus_free(as_ctx(ctx_));
    }
}

void SteadyMaster::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<std::uint16_t> words(expected_.size());
    while (!stop_) {
        const auto start = Clock::now();
        const int n = modbus_read_registers(as_ctx(ctx_), 0, static_cast<int>(words.size()), words.data());
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        const bool ok = n == static_cast<int>(words.size()) && words == expected_;
        {
            std::lock_guard lk(m_);
            if (!ok && first_error_.empty())
                first_error_ = n < 0 ? std::string(modbus_strerror(errno)) : "wrong words";
            // The cap bounds memory: with at least 2 ms between reads, a million samples take over
            // 2000 s to gather.
            if (samples_.size() < 1'000'000) samples_.push_back({took, ok});
        }
        if (n < 0 && errno != ETIMEDOUT) {
            // The connection is gone: reconnect, so the failure shows once, not as a spin.
            modbus_close(as_ctx(ctx_));
            if (modbus_connect(as_ctx(ctx_)) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A few hundred reads a second: steady traffic, not a load of its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

ReadStretch SteadyMaster::stretch(std::size_t min_reads, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<Sample> taken;
    std::string first_error;
    for (;;) {
        {
            std::lock_guard lk(m_);
            if (samples_.size() >= min_reads || std::chrono::steady_clock::now() >= deadline || !connected_) {
                // Swapping under the lock empties samples_, so the next call counts from zero.
                taken.swap(samples_);
                first_error.swap(first_error_);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ReadStretch out;
    out.reads = taken.size();
    std::vector<std::chrono::microseconds> times;
    for (const auto& s : taken) {
        if (!s.ok) ++out.failures;
        times.push_back(s.took);
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        // For an even count this is the upper of the two middle values: of 1, 2, 3 and 4 it picks
        // 3. Failed reads are timed too.
        out.median = times[times.size() / 2];
        out.slowest = times.back();
    }
    out.first_error = std::move(first_error);
    return out;
}

::testing::AssertionResult served_as_before(const ReadStretch& baseline, const ReadStretch& stretch,
                                            std::size_t min_reads) {
    // Twenty times the quiet median, and never less than 20 ms: a loaded machine (and the
    // sanitizer build) moves round trips a lot; a served connection that waits for a
    // hostile one moves them by seconds, or fails them.
    const auto bound = std::max(20 * baseline.median, std::chrono::microseconds(20'000));
    // A baseline median of 200 us gives 4000 us, so the bound is 20000 us; 1500 us gives 30000 us.
    if (stretch.failures == 0 && stretch.reads >= min_reads && stretch.median <= bound)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << stretch.reads << " reads (at least " << min_reads << " wanted), "
                                         << stretch.failures << " failed (first: " << stretch.first_error
                                         << "), median " << stretch.median.count() << " us against a baseline of "
                                         << baseline.median.count() << " us (bound " << bound.count()
                                         << " us), slowest " << stretch.slowest.count() << " us";
}

}  // namespace qv::test
