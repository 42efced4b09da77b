/*
 * Starts a server as a child process, learns its port and keeps its output flowing while it is
 * measured. Both factories spawn the child, read one line from it and only then start the drain
 * thread, since line and drain read the same pipe. They return an object even on failure, with the
 * reason in error_. The destructor ends the child before it joins the thread.
 */
#include "servers_under_test.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/free_port.hpp"

extern char** environ;

namespace bench {

// A child with a pipe to its stdin and one from its stdout; stderr goes to /dev/null.
bool ServerUnderTest::spawn(const std::vector<std::string>& argv) {
    // Close-on-exec leaves the child only the copies made as descriptors 0 and 1. A stray copy of
    // the stdin write end in another child would keep this one from seeing end of input.
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(to[0]);
    ::close(from[1]);
    // Kept even when the spawn failed; the destructor closes them.
    in_ = to[1];
    out_ = from[0];
    if (rc != 0) error_ = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return rc == 0;
}

// One line of output, read byte by byte (only before the drain starts).
std::string ServerUnderTest::line() {
    std::string s;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') s.push_back(c);
    return s;
}

// Keeps the pipe from filling, which would block the server on its own log writes. Newlines are
// counted into lines_, and the thread ends at end of file, when the child's stdout closes.
void ServerUnderTest::drain() {
    drain_ = std::thread([this] {
        static thread_local char buf[1 << 16];
        for (;;) {
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return;
            std::uint64_t k = 0;
            for (const char* p = buf; (p = static_cast<const char*>(std::memchr(p, '\n', buf + n - p))); ++p) ++k;
            lines_.fetch_add(k, std::memory_order_relaxed);
        }
    });
}

// For servers that choose their own port and print it: "listening 40123" gives 40123, read after
// the 10 characters of the prefix.
std::unique_ptr<ServerUnderTest> ServerUnderTest::listening(const std::vector<std::string>& argv) {
    std::unique_ptr<ServerUnderTest> s(new ServerUnderTest);
    if (!s->spawn(argv)) return s;
    const std::string first = s->line();
    if (first.rfind("listening ", 0) != 0) {
        s->error_ = argv[0] + " did not start: " + first;
        return s;
    }
    s->port_ = static_cast<std::uint16_t>(std::atoi(first.c_str() + 10));
    s->drain();
    return s;
}

// Here the port is picked first and sent to the child in a JSON command, so the reply has to
// confirm only that the slave started.
std::unique_ptr<ServerUnderTest> ServerUnderTest::quorvik(const std::string& headless, int registers) {
    std::unique_ptr<ServerUnderTest> s(new ServerUnderTest);
    if (!s->spawn({headless})) return s;
    const std::uint16_t port = qv::test::free_tcp_port();
    const std::string start = R"({"id": 1, "cmd": "slave_start", "args": {"config": {"port": )" +
                              std::to_string(port) + R"(, "unit_id": 1, "register_count": )" +
                              std::to_string(registers) + R"(, "bind_addr": "127.0.0.1"}}})" "\n";
    (void)!::write(s->in_, start.data(), start.size());
    const std::string reply = s->line();
    if (reply.find("\"ok\"") == std::string::npos) {
        s->error_ = "slave_start failed: " + reply;
        return s;
    }
    s->port_ = port;
    s->drain();
    return s;
}

// Closing stdin ends the child; wait briefly, then insist.
ServerUnderTest::~ServerUnderTest() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0) {
        // Up to 100 checks 20 ms apart give the child about 2 s to end by itself.
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The join relies on the child being gone, as that ends the thread's read. out_ is closed last
    // because the thread reads from it until then.
    if (drain_.joinable()) drain_.join();
    if (out_ >= 0) ::close(out_);
}

}  // namespace bench
