/*
 * Tracks the runs in progress by weak references to their flags, so a finished run needs no
 * deregistration; one mutex keeps starting a run and cancelling all from interleaving.
 */
#include "app/scan/scan_stop.hpp"

#include <algorithm>

namespace qv::scan {

std::shared_ptr<StopFlag> ScanStops::start() {
    auto flag = std::make_shared<StopFlag>();
    std::lock_guard lock(mutex_);
    std::erase_if(runs_, [](const auto& w) { return w.expired(); });
    runs_.push_back(flag);
    return flag;
}

std::size_t ScanStops::stop_all() {
    std::lock_guard lock(mutex_);
    std::size_t stopped = 0;
    for (const auto& w : runs_)
        if (auto flag = w.lock()) {
            flag->raised = true;
            ++stopped;
        }
    runs_.clear();
    return stopped;
}

}  // namespace qv::scan
