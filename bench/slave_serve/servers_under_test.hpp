#pragma once
// The servers the slave benchmark measures, each a child process listening on loopback:
// a program that prints "listening PORT" (the libmodbus server, the floor), or
// quorvik-headless given "slave_start", whose "slave-log" event lines are drained and
// counted as they come so the host never waits on the benchmark.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace bench {

class ServerUnderTest {
public:
    // Starts `argv`, which prints "listening PORT" and ends when its stdin closes.
    static std::unique_ptr<ServerUnderTest> listening(const std::vector<std::string>& argv);
    // Starts quorvik-headless and its slave on a free port, every request logged.
    static std::unique_ptr<ServerUnderTest> quorvik(const std::string& headless, int registers);

    ~ServerUnderTest();
    ServerUnderTest(const ServerUnderTest&) = delete;
    ServerUnderTest& operator=(const ServerUnderTest&) = delete;

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Output lines drained since the start (the slave's event lines; 0 for the others).
    std::uint64_t lines() const { return lines_.load(std::memory_order_relaxed); }
    // Whatever went wrong starting it; empty when it listens.
    const std::string& error() const { return error_; }

private:
    ServerUnderTest() = default;
    bool spawn(const std::vector<std::string>& argv);
    std::string line();
    void drain();

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::uint16_t port_ = 0;
    std::string error_;
    std::atomic<std::uint64_t> lines_{0};
    std::thread drain_;
};

}  // namespace bench
