// Our slave against peers that misbehave on purpose, while a well-behaved master
// (libmodbus) keeps reading: that master stays served about as fast as before, the
// server neither crashes nor stalls, every connection it gives up is really gone, and
// what it holds stays bounded.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "modbus/tcp/tcp_server_connection.hpp"
#include "support/loopback.hpp"
#include "support/process_figures.hpp"
#include "support/raw_peer.hpp"
#include "support/sanitized.hpp"
#include "support/slave_harness.hpp"
#include "support/steady_master.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::RawPeer;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

using test::kSanitized;

constexpr std::uint16_t kRegisters = 10;

// The slave's diagnostics go to a ring of the last lines instead of stderr while a test
// runs: these tests make connections end with errors by the thousand.
class CapturedLog {
public:
    CapturedLog() : ring_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
        auto logger = spdlog::default_logger();
        saved_ = logger->sinks();
        logger->sinks() = {ring_};
    }
    ~CapturedLog() { spdlog::default_logger()->sinks() = saved_; }
    // Waits until a line holding text has been written; false after the limit.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const auto deadline = Clock::now() + limit;
        while (count(text) == 0) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::size_t count(const std::string& text) {
        std::size_t n = 0;
        // The raw messages: formatting them here would go through the library's own formatter.
        for (const auto& line : ring_->last_raw())
            n += std::string_view(line.payload.data(), line.payload.size()).find(text) != std::string_view::npos;
        return n;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> ring_;
    std::vector<spdlog::sink_ptr> saved_;
};

// The answer to test::read_request(tid, start, count) when register a holds 1000 + a.
Bytes read_answer(std::uint16_t tid, std::uint16_t start, std::uint16_t count) {
    Bytes b{std::uint8_t(tid >> 8), std::uint8_t(tid), 0, 0, 0, std::uint8_t(3 + 2 * count), 1, 3, std::uint8_t(2 * count)};
    for (std::uint16_t a = start; a < start + count; ++a) {
        b.push_back(std::uint8_t((1000 + a) >> 8));
        b.push_back(std::uint8_t(1000 + a));
    }
    return b;
}

struct HostilePeers : ::testing::Test {
    CapturedLog log;  // first: outlives the slave and its connections
    test::SlaveHarness h;
    std::uint16_t port = 0;
    std::optional<test::SteadyMaster> master;  // goes before the harness waits for its table
    test::ReadStretch baseline;
    std::size_t rss_before = 0, peak_before = 0, sockets_before = 0;

    void SetUp() override {
        h.sink.keep_payloads = false;
        port = h.start(kRegisters);
        ASSERT_NE(port, 0);
        std::vector<std::uint16_t> words;
        for (std::uint16_t a = 0; a < kRegisters; ++a) {
            words.push_back(1000 + a);
            ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": )" + std::to_string(a) + R"(, "value": )" +
                                                          std::to_string(1000 + a) + "}"));
        }
        master.emplace(port, words);
        ASSERT_TRUE(master->connected());
        baseline = master->stretch(200);
        ASSERT_EQ(baseline.failures, 0u) << baseline.first_error;
        ASSERT_GE(baseline.reads, 200u);
        rss_before = test::resident_kib();
        peak_before = test::peak_resident_kib();
        sockets_before = test::open_sockets();
    }

    void expect_served_as_before(std::size_t min_reads = 20) {
        EXPECT_TRUE(test::served_as_before(baseline, master->stretch(min_reads), min_reads));
    }

    // Growth of the resident size and of its peak since SetUp, in KiB.
    void expect_memory_grew_at_most(std::size_t kib) {
        if (kSanitized) return;
        const std::size_t rss = test::resident_kib(), peak = test::peak_resident_kib();
        EXPECT_LE(rss > rss_before ? rss - rss_before : 0, kib) << "VmRSS " << rss_before << " -> " << rss << " KiB";
        // The peak as reported can lag behind the resident size it last saw: never below 0.
        EXPECT_LE(peak > peak_before ? peak - peak_before : 0, kib) << "VmHWM " << peak_before << " -> " << peak << " KiB";
    }

    // Every connection the test opened has been closed on the server's side too: both
    // ends live in this process, so the count of its sockets is back where it was.
    void expect_connections_released() {
        const std::size_t n = test::wait_sockets([&](std::size_t k) { return k <= sockets_before; }, 20s);
        EXPECT_LE(n, sockets_before) << "the server still holds connections that its masters left";
    }

    // A request on one of the test's connections is answered in full.
    void expect_answered(RawPeer& peer, std::uint16_t tid) {
        ASSERT_TRUE(peer.send(test::read_request(tid, 2, 3)));
        EXPECT_EQ(peer.receive(15, 5s), read_answer(tid, 2, 3));
    }
};

TEST_F(HostilePeers, AThousandIdleConnectionsCostLittleAndLeaveTheOthersServed) {
    constexpr std::size_t kIdle = 1000;
    ASSERT_TRUE(test::allow_open_files(2 * kIdle + 512)) << "the hard limit on open files is too low for this test";
    std::vector<RawPeer> idle(kIdle);
    for (auto& p : idle) ASSERT_TRUE(p.connect(port));
    const std::size_t all = test::wait_sockets([&](std::size_t n) { return n >= sockets_before + 2 * kIdle; }, 20s);
    ASSERT_GE(all, sockets_before + 2 * kIdle) << "the server did not take every connection";

    expect_served_as_before(300);
    // Two buffers of 4 and 16 KiB live with each connection; 48 KiB each is plenty.
    expect_memory_grew_at_most(kIdle * 48);
    expect_answered(idle.front(), 1);
    expect_answered(idle.back(), 2);
    idle.clear();
    expect_connections_released();
}

// A request dribbled in a byte at a time, each byte read by the slave before the next is
// sent, on twice as many connections as the slave has serving loops, so that every loop
// has some: they cost no thread, the steady master is served meanwhile, and each dribbler
// gets its answer.
TEST_F(HostilePeers, PeersSendingAByteAtATimeHoldNoThread) {
    const std::size_t count = 2 * std::max(2u, std::thread::hardware_concurrency());
    // Counted before the connections: a server that started a thread for each would do
    // so when it accepts them.
    const std::size_t threads_before = test::thread_count();
    std::vector<RawPeer> slow(count);
    for (auto& p : slow) ASSERT_TRUE(p.connect(port));
    const std::size_t all = test::wait_sockets([&](std::size_t n) { return n >= sockets_before + 2 * count; }, 20s);
    ASSERT_GE(all, sockets_before + 2 * count) << "the server did not take every connection";
    EXPECT_EQ(test::thread_count(), threads_before);
    const Bytes request = test::read_request(0x0A0B, 4, 2);
    for (std::size_t i = 0; i < request.size(); ++i) {
        for (auto& p : slow) ASSERT_TRUE(p.send({request[i]}));
        ASSERT_TRUE(test::wait_all_read(port)) << "the slave left byte " << i << " unread";
        EXPECT_EQ(test::thread_count(), threads_before);
    }
    expect_served_as_before(200);
    for (auto& p : slow) EXPECT_EQ(p.receive(13, 5s), read_answer(0x0A0B, 4, 2));
    slow.clear();
    expect_connections_released();
}

// The length field of every frame from 0 to 65535. From 2 to 254 it describes a PDU:
// each such frame (a function code the slave does not serve, padded to the length) is
// answered with Illegal Function, all on one connection. 0, 1 and 255 up describe none:
// the connection is closed as soon as the header is in, with nothing sent, and without
// waiting for (or keeping) the body the length announces.
TEST_F(HostilePeers, EveryLengthFieldIsAnsweredOrClosedAtOnce) {
    RawPeer valid;
    ASSERT_TRUE(valid.connect(port));
    Bytes frames, answers;
    for (unsigned length = 2; length <= 254; ++length) {
        const Bytes header{0, std::uint8_t(length), 0, 0, 0, std::uint8_t(length), 1, 0x64};
        frames.insert(frames.end(), header.begin(), header.end());
        frames.insert(frames.end(), length - 2, 0xA5);
        const Bytes answer{0, std::uint8_t(length), 0, 0, 0, 3, 1, 0xE4, 0x01};
        answers.insert(answers.end(), answer.begin(), answer.end());
    }
    ASSERT_TRUE(valid.send(frames));
    EXPECT_EQ(valid.receive(answers.size(), 10s), answers);

    // Every invalid length in the full build; the sanitizer build takes each 61st and
    // the edges.
    std::vector<unsigned> invalid{0, 1};
    for (unsigned length = 255; length <= 65535; ++length)
        if (!kSanitized || length % 61 == 0 || length < 300 || length > 65500) invalid.push_back(length);

    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::vector<std::string> faults;
    auto worker = [&] {
        for (std::size_t i; (i = next++) < invalid.size();) {
            const unsigned length = invalid[i];
            RawPeer p;
            std::string fault;
            if (!p.connect(port)) {
                fault = "refused";
            } else {
                Bytes frame{0x12, 0x34, 0, 0, std::uint8_t(length >> 8), std::uint8_t(length), 1, 3};
                // A few carry the whole body they announce; the server must not wait for it.
                if (length == 255 || length == 4096 || length == 65535) frame.resize(6 + length, 0x5A);
                (void)p.send(frame);  // may fail part-way: the server has closed already
                const auto closed = p.wait_closed(5s);
                if (!closed.closed) fault = "left open";
                else if (closed.bytes != 0) fault = "answered with " + std::to_string(closed.bytes) + " bytes";
            }
            if (!fault.empty()) {
                std::lock_guard lk(m);
                faults.push_back("length " + std::to_string(length) + ": " + fault);
            }
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i) workers.emplace_back(worker);
    for (auto& t : workers) t.join();
    EXPECT_TRUE(faults.empty()) << faults.size() << " lengths mishandled, the first: " << faults.front();

    expect_served_as_before();
    expect_memory_grew_at_most(32 * 1024);
    expect_answered(valid, 7);  // the connection with the 253 good frames is still served
    valid.reset();
    expect_connections_released();
}

// A master that sends requests and reads none of the answers. Once the socket's buffers
// are full the server stops reading from it (so what it holds for it stays bounded),
// the others are served meanwhile, and after the reply time limit the server closes it.
TEST_F(HostilePeers, APeerThatNeverReadsIsClosedAfterTheReplyTimeLimit) {
    RawPeer deaf;
    ASSERT_TRUE(deaf.connect(port, 4096));
    ::fcntl(deaf.fd(), F_SETFL, ::fcntl(deaf.fd(), F_GETFL) | O_NONBLOCK);
    Bytes batch;
    for (std::uint16_t i = 0; i < 100; ++i) {
        const Bytes r = test::read_request(i, 0, kRegisters);
        batch.insert(batch.end(), r.begin(), r.end());
    }
    // Send until the server has taken nothing for half a second (bounded in time).
    const auto start = Clock::now();
    bool stuck = false;
    std::size_t sent = 0;
    while (!stuck && Clock::now() - start < 30s) {
        const ssize_t k = ::send(deaf.fd(), batch.data(), batch.size(), MSG_NOSIGNAL);
        if (k > 0) {
            sent += static_cast<std::size_t>(k);
            continue;
        }
        ASSERT_TRUE(k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "send failed: errno " << errno;
        pollfd p{deaf.fd(), POLLOUT, 0};
        stuck = ::poll(&p, 1, 500) == 0;
    }
    ASSERT_TRUE(stuck) << "the server kept taking requests it could not answer: " << sent << " bytes";
    const auto filled = Clock::now();

    expect_served_as_before(100);
    // Closed within the limit (counted from some time before `filled`) and a margin.
    bool closed = false;
    while (!closed && Clock::now() - filled < modbus::reply_time_limit + 15s) {
        pollfd p{deaf.fd(), POLLRDHUP, 0};
        closed = ::poll(&p, 1, 100) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }
    EXPECT_TRUE(closed) << "the server still holds a master that takes no replies";
    EXPECT_TRUE(log.wait_for("Slave connection error: Master took no reply for 5 s"));
    expect_memory_grew_at_most(32 * 1024);
    expect_served_as_before();
    deaf.reset();
    expect_connections_released();
}

// Half a request, then a reset, over and over from a few threads at once: each
// connection is dropped by the server, nothing of it stays behind.
TEST_F(HostilePeers, ResetsInTheMiddleOfAFrameLeaveNothingBehind) {
    const int resets = kSanitized ? 400 : 3000;
    const Bytes half = [] {
        Bytes r = test::read_request(0x5555, 0, 4);
        r.resize(r.size() / 2);
        return r;
    }();
    std::atomic<int> next{0}, failed{0};
    auto worker = [&] {
        while (next++ < resets) {
            RawPeer p;
            if (!p.connect(port) || !p.send(half)) ++failed;
            p.reset();
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back(worker);
    for (auto& t : workers) t.join();
    EXPECT_EQ(failed, 0);
    expect_connections_released();
    expect_served_as_before();
    expect_memory_grew_at_most(16 * 1024);
}

// Every descriptor the process may open in use but one, until lift(). Nothing else may
// open a descriptor meanwhile.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp() {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        rlimit tight = saved_;
        tight.rlim_cur = test::highest_descriptor() + 32;
        if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) return;
        limited_ = true;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
        if (fillers_.empty()) return;
        ::close(fillers_.back());
        fillers_.pop_back();
        ok_ = true;
    }
    ~DescriptorsUsedUp() { lift(); }
    bool ok() const { return ok_; }
    void lift() {
        for (int fd : fillers_) ::close(fd);
        fillers_.clear();
        if (limited_) ::setrlimit(RLIMIT_NOFILE, &saved_);
        limited_ = false;
    }

private:
    rlimit saved_{};
    std::vector<int> fillers_;
    bool limited_ = false;
    bool ok_ = false;
};

// The sanitizers probe memory through a pipe of their own before each check of a virtual
// call; with no descriptor left that probe fails, and they report every such call as one
// on a broken object.
constexpr const char* kSanitizersNeedADescriptor = "the sanitizers need a free descriptor for their own checks";

// Every descriptor the process may open in use, then one more master: its accept fails
// for want of a descriptor. That does not stop the server: once descriptors are free
// again the waiting master is taken and served, and so are new ones.
TEST_F(HostilePeers, RunningOutOfDescriptorsPausesAcceptingInsteadOfStoppingTheServer) {
    if (kSanitized) GTEST_SKIP() << kSanitizersNeedADescriptor;
    DescriptorsUsedUp used_up;
    RawPeer waiting;
    const bool connected = used_up.ok() && waiting.connect(port);  // takes the last descriptor
    const bool refused = connected && log.wait_for("Too many open files");
    used_up.lift();

    ASSERT_TRUE(used_up.ok());
    ASSERT_TRUE(connected);
    ASSERT_TRUE(refused) << "the accept did not fail: the test did not use every descriptor";
    EXPECT_EQ(log.count("Slave server error: Too many open files"), 1u) << "reported once, not per retry";
    expect_answered(waiting, 1);
    RawPeer later;
    ASSERT_TRUE(later.connect(port));
    expect_answered(later, 2);
    EXPECT_EQ(log.count("Slave server stopped"), 0u);
    expect_served_as_before();
}

// A stop while accepting pauses for want of descriptors ends the server: the pause is cut
// short and no accept follows it, so slave_stop returns with the server gone.
TEST_F(HostilePeers, AStopWhileAcceptingPausesEndsTheServer) {
    if (kSanitized) GTEST_SKIP() << kSanitizersNeedADescriptor;
    DescriptorsUsedUp used_up;
    RawPeer waiting;
    const bool connected = used_up.ok() && waiting.connect(port);
    const bool refused = connected && log.wait_for("Too many open files");
    const auto stopped = h.cmd("slave_stop");
    const std::size_t ended = log.count("Slave server stopped");
    used_up.lift();

    ASSERT_TRUE(refused) << "the accept did not fail: the test did not use every descriptor";
    EXPECT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(ended, 1u) << "slave_stop returned before the server ended";
}

}  // namespace
}  // namespace qv
