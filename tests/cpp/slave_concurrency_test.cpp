// Many masters at once: every request answered, every write visible to its writer and to
// the commands, one log entry per request, and each connection's entries in its own order.
#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/slave_harness.hpp"

namespace qv {
namespace {

using test::BlockingMaster;

constexpr int kMasters = 64;
constexpr int kRounds = 25;
constexpr int kPairBase = kMasters;  // master i owns register i and registers 64+2i, 65+2i

std::string read_message(int start, int n) {
    return "Read holding registers " + std::to_string(start) + ".." + std::to_string(start + n - 1);
}

TEST(SlaveConcurrency, SixtyFourMastersWritingAndReadingLoseNothing) {
    test::SlaveHarness h;
    const auto port = h.start(kPairBase + 2 * kMasters);
    ASSERT_NE(port, 0);

    std::atomic<int> failures{0};
    std::barrier go(kMasters);
    std::vector<std::thread> masters;
    for (int i = 0; i < kMasters; ++i) {
        masters.emplace_back([&, i] {
            BlockingMaster m;
            const bool up = m.connect("127.0.0.1", port);
            go.arrive_and_wait();  // all connected before anyone sends
            if (!up) {
                ++failures;
                return;
            }
            const auto single = static_cast<std::uint16_t>(i);
            const auto pair = static_cast<std::uint16_t>(kPairBase + 2 * i);
            for (int k = 1; k <= kRounds; ++k) {
                const auto v = static_cast<std::uint16_t>(k);
                const auto w = static_cast<std::uint16_t>(1000 * i + k);
                auto a = m.write_single(single, v);
                auto b = m.words(single, 1);
                auto c = m.write_multiple(pair, {v, w});
                auto d = m.words(pair, 2);
                if (!a || test::exception_of(a) || b != std::vector<std::uint16_t>{v} || !c || test::exception_of(c) ||
                    d != std::vector<std::uint16_t>{v, w})
                    ++failures;
            }
        });
    }
    for (auto& t : masters) t.join();
    ASSERT_EQ(failures, 0) << "requests unanswered or writes not read back";

    constexpr std::size_t total = std::size_t{kMasters} * kRounds * 4;
    ASSERT_TRUE(h.wait_logs(total, std::chrono::seconds(20))) << h.sink.count() << " of " << total;
    auto logs = h.logs();
    ASSERT_EQ(logs.size(), total);

    // Each master's entries, picked out by its addresses, follow its own request order.
    std::vector<std::vector<std::string>> seen(kMasters);
    for (auto& e : logs) {
        const int address = e["address"].get<int>();
        const int owner = address < kPairBase ? address : (address - kPairBase) / 2;
        ASSERT_LT(owner, kMasters);
        seen[owner].push_back(e["message"].get<std::string>());
    }
    for (int i = 0; i < kMasters; ++i) {
        std::vector<std::string> want;
        const int pair = kPairBase + 2 * i;
        for (int k = 1; k <= kRounds; ++k) {
            want.push_back("Write holding register " + std::to_string(i) + " = " + std::to_string(k));
            want.push_back(read_message(i, 1));
            want.push_back("Write holding registers " + std::to_string(pair) + ".." + std::to_string(pair + 1));
            want.push_back(read_message(pair, 2));
        }
        EXPECT_EQ(seen[i], want) << "master " << i;
    }

    // The last write of every master is in the table the commands read.
    auto table = h.cmd("slave_read_registers", R"({"start": 0, "count": 200})");
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), std::size_t{kPairBase + 2 * kMasters});
    for (int i = 0; i < kMasters; ++i) {
        EXPECT_EQ((*table)[i], kRounds);
        EXPECT_EQ((*table)[kPairBase + 2 * i], kRounds);
        EXPECT_EQ((*table)[kPairBase + 2 * i + 1], 1000 * i + kRounds);
    }
}

}  // namespace
}  // namespace qv
