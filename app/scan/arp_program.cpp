#include "app/scan/arp_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "app/scan/blocking_pool.hpp"

extern char** environ;

namespace qv::scan {

namespace {

// The first executable regular file called `name` along the path; an empty entry means
// the current directory, as for the shell.
std::optional<std::string> find_program(std::string_view name, std::string_view search_path) {
    std::size_t from = 0;
    while (from <= search_path.size()) {
        std::size_t to = search_path.find(':', from);
        if (to == std::string_view::npos) to = search_path.size();
        std::string dir(search_path.substr(from, to - from));
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + std::string(name);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = to + 1;
    }
    return std::nullopt;
}

class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&fa_) == 0; }
    ~FileActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&fa_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    // stdin from /dev/null (the headless host reads its commands from ours), stdout into
    // the pipe, stderr discarded, nothing else inherited.
    bool set_up(int stdout_fd) {
        ok_ = ok_ && ::posix_spawn_file_actions_addopen(&fa_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
              ::posix_spawn_file_actions_adddup2(&fa_, stdout_fd, 1) == 0 &&
              ::posix_spawn_file_actions_addopen(&fa_, 2, "/dev/null", O_WRONLY, 0) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        ok_ = ok_ && ::posix_spawn_file_actions_addclosefrom_np(&fa_, 3) == 0;
#endif
        return ok_;
    }
    const posix_spawn_file_actions_t* get() const { return &fa_; }

private:
    posix_spawn_file_actions_t fa_{};
    bool ok_ = false;
};

}  // namespace

std::string program_search_path() {
    if (const char* path = std::getenv("PATH")) return path;
    return "/bin:/usr/bin";
}

std::optional<std::string> run_arp(std::string_view search_path, std::chrono::milliseconds time_limit) {
    const auto program = find_program("arp", search_path);
    if (!program) return std::nullopt;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    FileActions actions;
    if (!actions.set_up(fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    char arg0[] = "arp";
    char arg1[] = "-a";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program->c_str(), actions.get(), nullptr, argv, environ);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }

    // arp may resolve names and hang on an unreachable name server; a scan must still end.
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    std::string out;
    char buf[4096];
    bool timed_out = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;  // the deadline check above ends it
        if (ready < 0) break;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(fds[0]);
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return std::nullopt;
    return out;
}

namespace {
// A named coroutine rather than a capturing lambda: README "g++ 12 and coroutines".
Task<std::optional<std::string>> run_arp_here(std::string search_path) { co_return run_arp(search_path); }
}  // namespace

Task<std::optional<std::string>> run_arp_async(std::string search_path) {
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto run = run_arp_here(std::move(search_path));
    co_return co_await asio::co_spawn(blocking_pool(), std::move(run), asio::use_awaitable);
}

}  // namespace qv::scan
