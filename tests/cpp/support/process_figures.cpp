/*
 * Reads a process's figures out of Linux's /proc: the memory and thread figures come from a scan
 * of its status file, the descriptor figures from a walk over its fd directory with a small lambda
 * that counts or compares. Nothing is cached, so a call shows the moment it is made, and a process
 * that cannot be read gives 0 rather than an error. allow_open_files stands apart: it changes this
 * process's own limit.
 */
#include "support/process_figures.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace qv::test {

namespace {

std::string proc_dir(pid_t pid) { return pid ? "/proc/" + std::to_string(pid) : std::string("/proc/self"); }

std::size_t status_field(pid_t pid, const char* name) {
    std::ifstream in(proc_dir(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == name) {
            std::size_t v = 0;
            in >> v;
            return v;
        }
        // Drops the rest of the line, so that the next word read is a key again and not a value.
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

// Calls f with the number and the target of each open descriptor.
template <typename F>
void each_descriptor(pid_t pid, F f) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(proc_dir(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // A descriptor closed during the walk has no target left to read; its own error code keeps
        // the walk going, and it is passed on with an empty target.
        std::error_code link_ec;
        const auto target = std::filesystem::read_symlink(it->path(), link_ec);
        f(std::stoul(it->path().filename().string()), target.string());
    }
}

}  // namespace

std::size_t resident_kib(pid_t pid) { return status_field(pid, "VmRSS:"); }
std::size_t peak_resident_kib(pid_t pid) { return status_field(pid, "VmHWM:"); }
std::size_t thread_count(pid_t pid) { return status_field(pid, "Threads:"); }

std::size_t open_descriptors(pid_t pid) {
    std::size_t n = 0;
    // For the calling process the count includes the descriptor the walk itself holds on the fd
    // directory.
    each_descriptor(pid, [&](std::size_t, const std::string&) { ++n; });
    return n;
}

std::size_t open_sockets(pid_t pid) {
    std::size_t n = 0;
    each_descriptor(pid, [&](std::size_t, const std::string& target) { n += target.rfind("socket:", 0) == 0; });
    return n;
}

std::size_t highest_descriptor(pid_t pid) {
    std::size_t top = 0;
    each_descriptor(pid, [&](std::size_t fd, const std::string&) { top = std::max(top, fd); });
    return top;
}

bool allow_open_files(std::size_t n) {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
    if (r.rlim_cur >= n) return true;
    if (r.rlim_max < n) return false;
    r.rlim_cur = n;
    return ::setrlimit(RLIMIT_NOFILE, &r) == 0;
}

}  // namespace qv::test
