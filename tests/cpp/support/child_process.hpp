#pragma once
// A child process with pipes to its stdin and stdout, for driving our binaries and
// independent peers from tests. Every wait is bounded.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qv::test {

class ChildProcess {
public:
    // argv[0] is the program path; env entries "KEY=VALUE" are added to the environment.
    ChildProcess(std::vector<std::string> argv, std::vector<std::string> extra_env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void write(const std::string& text);
    void close_stdin();
    // One line from stdout (without the newline), or nullopt on end of output or time-out.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // True once stdout has ended and every line of it has been read.
    bool output_ended() const { return eof_ && buffer_.find('\n', start_) == std::string::npos; }
    // Waits for exit; nullopt on time-out (the child is then killed).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void kill();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    std::string buffer_;
    std::size_t start_ = 0;  // where the next unread line begins in buffer_
    bool eof_ = false;
};

}  // namespace qv::test
