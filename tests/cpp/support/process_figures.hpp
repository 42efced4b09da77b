#pragma once
// Figures of a process from /proc: this one by default, or another by its pid.
#include <chrono>
#include <cstddef>
#include <thread>

#include <sys/types.h>

namespace qv::test {

std::size_t resident_kib(pid_t pid = 0);       // VmRSS
std::size_t peak_resident_kib(pid_t pid = 0);  // VmHWM
std::size_t thread_count(pid_t pid = 0);
std::size_t open_descriptors(pid_t pid = 0);
std::size_t open_sockets(pid_t pid = 0);
std::size_t highest_descriptor(pid_t pid = 0);

// Waits until open_sockets() of this process satisfies pred; the last count either way.
template <typename Pred>
std::size_t wait_sockets(Pred pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::size_t n = open_sockets();
        if (pred(n) || std::chrono::steady_clock::now() >= deadline) return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Raises the soft limit on open files to at least n (within the hard limit); false when
// the hard limit is lower.
bool allow_open_files(std::size_t n);

}  // namespace qv::test
