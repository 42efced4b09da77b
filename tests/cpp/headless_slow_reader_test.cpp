// The headless host with a reader that stops reading while masters load its slave: the
// events wait in a bounded buffer, the slave serves on unslowed, replies are never
// dropped, and the drops are reported once reading resumes.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <modbus.h>
#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/free_port.hpp"
#include "support/process_figures.hpp"
#include "support/sanitized.hpp"

namespace qv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::kSanitized;

// libmodbus masters, each on its own thread reading one register as fast as it goes.
class Load {
public:
    Load(std::uint16_t port, int masters) {
        for (int i = 0; i < masters; ++i) threads_.emplace_back([this, port] { run(port); });
    }
    ~Load() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    std::uint64_t answered() const { return answered_.load(); }
    std::uint64_t failed() const { return failed_.load(); }

private:
    void run(std::uint16_t port) {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
        if (!ctx) return;
        modbus_set_response_timeout(ctx, 2, 0);
        if (modbus_connect(ctx) == 0) {
            std::uint16_t word = 0;
            while (!stop_) {
                if (modbus_read_registers(ctx, 0, 1, &word) == 1)
                    ++answered_;
                else
                    ++failed_;
            }
            modbus_close(ctx);
        } else {
            ++failed_;
        }
        modbus_free(ctx);
    }
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> answered_{0}, failed_{0};
    std::vector<std::thread> threads_;
};

TEST(HeadlessSlowReader, OutputUnreadUnderSlaveLoadStaysBoundedAndTheSlaveServesOn) {
    test::ChildProcess host({QV_HEADLESS_BIN});
    ASSERT_TRUE(host.started());
    const std::uint16_t port = test::free_tcp_port();
    host.write(R"({"id":1,"cmd":"slave_start","args":{"config":{"port":)" + std::to_string(port) +
               R"(,"unit_id":1,"register_count":100,"bind_addr":"127.0.0.1"}}})" "\n");
    auto started = host.read_line(20s);
    ASSERT_TRUE(started && started->find("\"ok\"") != std::string::npos) << started.value_or("no reply");
    const std::size_t rss_before = test::resident_kib(host.pid());

    // From here on nobody reads the host's output for 15 s.
    std::optional<Load> load(std::in_place, port, 8);
    auto count_for = [&](std::chrono::milliseconds span) {
        const std::uint64_t from = load->answered();
        std::this_thread::sleep_for(span);
        return load->answered() - from;
    };
    const std::uint64_t first_second = count_for(1s);
    ASSERT_GT(first_second, 100u) << "the masters hardly got answers while the output was still read";
    std::size_t peak_kib = 0;
    std::uint64_t later = 0;
    const auto until = Clock::now() + 14s;
    int seconds = 0;
    while (Clock::now() < until) {
        later += count_for(1s);
        ++seconds;
        peak_kib = std::max(peak_kib, test::resident_kib(host.pid()));
    }
    // A command still answers while the output is unread; its reply waits, never dropped.
    host.write(R"({"id":2,"cmd":"slave_read_registers","args":{"start":0,"count":1}})" "\n");
    const double later_rate = static_cast<double>(later) / seconds;
    const std::uint64_t failures = load->failed();
    RecordProperty("first_second_requests", std::to_string(first_second));
    RecordProperty("later_requests_per_second", std::to_string(static_cast<std::uint64_t>(later_rate)));
    RecordProperty("peak_rss_kib", std::to_string(peak_kib));
    std::printf("slave served %llu requests in the first second, %.0f/s on average over the next %d s; "
                "host resident peak %zu KiB (%zu KiB at start)\n",
                static_cast<unsigned long long>(first_second), later_rate, seconds, peak_kib, rss_before);

    if (!kSanitized) EXPECT_LT(peak_kib, 64u * 1024) << "the host's memory grew without bound";
    EXPECT_GE(later_rate, 0.7 * static_cast<double>(first_second)) << "the slave slowed while the output was unread";
    EXPECT_EQ(failures, 0u) << "masters saw failures or time-outs";

    // The masters stop and reading resumes: the reply to request 2 comes, and the drops
    // are reported once their spell has ended.
    load.reset();
    bool replied = false, reported = false;
    const auto read_until = Clock::now() + 60s;
    while (Clock::now() < read_until && !(replied && reported)) {
        auto line = host.read_line(20s);
        ASSERT_TRUE(line) << "the host's output ended or stalled";
        auto j = json::parse(*line, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "not one whole JSON line: " << line->substr(0, 200);
        if (j.value("id", json()) == 2) {
            replied = true;
            EXPECT_TRUE(j.contains("ok")) << *line;
        }
        const std::string event = j.value("event", "");
        if (event == "events-dropped") reported = true;
        if (event == "slave-log" && j["payload"].value("message", "").find("dropped") != std::string::npos)
            reported = true;
    }
    EXPECT_TRUE(replied) << "the reply to a command sent while the output was full never came";
    EXPECT_TRUE(reported) << "events were dropped without a word";
    host.close_stdin();
    while (host.read_line(20s)) {
    }
    EXPECT_TRUE(host.output_ended());
    EXPECT_EQ(host.wait(20s), 0);
}

}  // namespace
}  // namespace qv
