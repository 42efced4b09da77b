/*
 * Starts a program with its stdin and stdout on pipes and lets a test talk to it line by line. The
 * constructor spawns the child, write() feeds it, and read_line() collects output in a buffer
 * shared between calls. wait() and kill() both reap the child and reset pid_, so later calls see
 * that nothing is left to wait for. The destructor closes stdin first, giving the child a chance
 * to finish by itself before it is killed.
 */
#include "support/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qv::test {

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> extra_env) {
    int in_pipe[2], out_pipe[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. A copy of the write end there
    // would stop the child from ever seeing end of input. The copies made by dup2 below do not
    // carry the flag.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return;
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);

    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
    for (auto& e : extra_env) env_store.push_back(e);
    // Pointers are taken only once env_store is complete, because growing it may move the strings.
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data()) == 0) pid_ = pid;
    // The child's ends are closed here too, so that reading its output can reach an end once it
    // exits.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    // Process-wide: writing to a child that has gone then fails in write() instead of ending the
    // test.
    signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
    close_stdin();
    if (pid_ > 0 && !wait(std::chrono::milliseconds(2000))) kill();
    if (out_fd_ >= 0) ::close(out_fd_);
}

void ChildProcess::write(const std::string& text) {
    std::size_t done = 0;
    while (in_fd_ >= 0 && done < text.size()) {
        ssize_t n = ::write(in_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void ChildProcess::close_stdin() {
    if (in_fd_ >= 0) ::close(in_fd_);
    in_fd_ = -1;
}

// The deadline is fixed on entry, so output without a newline does not extend it. Lines already
// buffered are returned even after the output has ended.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Lines are taken from start_ on; the consumed front is dropped only once it is
        // at least half the buffer, so a fast talker costs no copy per line.
        if (auto nl = buffer_.find('\n', start_); nl != std::string::npos) {
            std::string line = buffer_.substr(start_, nl - start_);
            start_ = nl + 1;
            // With "ab\ncd\n" the first line leaves start_ at 3 of 6, so the front is erased; with
            // "a\nbcdef\n" it is 2 of 8 and stays.
            if (start_ * 2 >= buffer_.size()) {
                buffer_.erase(0, start_);
                start_ = 0;
            }
            return line;
        }
        if (eof_) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{out_fd_, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[65536];
        ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n <= 0) {
            // Goes round once more, where the search for a newline comes before the eof_ check.
            eof_ = true;
            continue;
        }
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            // Death by a signal is reported the way shells do: SIGKILL, 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// SIGKILL cannot be caught, so the blocking waitpid can follow directly; it reaps the child,
// leaving no zombie.
void ChildProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace qv::test
