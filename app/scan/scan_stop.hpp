#pragma once
// How a running unit scan or range probe learns that the user cancelled it: each run
// holds a flag of its own, registered here while it runs, and "scan_cancel" raises
// every registered flag. A run looks at its flag between requests and while it waits.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace qv::scan {

struct StopFlag {
    std::atomic<bool> raised{false};
    bool stopped() const { return raised.load(std::memory_order_relaxed); }
};

class ScanStops {
public:
    // A flag for a new run; it stays registered while the run holds it.
    std::shared_ptr<StopFlag> start();
    // Raises the flag of every run still going; answers how many there were.
    std::size_t stop_all();

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<StopFlag>> runs_;
};

}  // namespace qv::scan
