// quorvik-headless under a low hard limit on open files: the slave's serving loops need
// descriptors of their own, made at the first start. Too few of them is an error the
// start answers with, never an abort of the process.
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/free_port.hpp"
#include "support/sanitized.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Outcome {
    bool host_up = false;  // answered a first command: the host itself started
    json start;            // the answer to slave_start, or null
    std::optional<int> status;
};

Outcome run_with_limit(int limit) {
    const std::string nofile = "--nofile=" + std::to_string(limit) + ":" + std::to_string(limit);
    test::ChildProcess host({"/usr/bin/prlimit", nofile, QV_HEADLESS_BIN});
    const auto port = test::free_tcp_port();
    host.write(R"({"id": 0, "cmd": "slave_stop"})" "\n");
    host.write(R"({"id": 1, "cmd": "slave_start", "args": {"config": {"port": )" + std::to_string(port) +
               R"(, "bind_addr": "127.0.0.1"}}})" "\n");
    host.close_stdin();
    Outcome out;
    while (auto line = host.read_line(5s)) {
        auto j = json::parse(*line, nullptr, false);
        if (!j.is_object() || !j.contains("id")) continue;
        if (j["id"] == 0) out.host_up = true;
        if (j["id"] == 1) out.start = j;
    }
    out.status = host.wait(5s);
    return out;
}

using test::kSanitized;

TEST(SlaveDescriptors, TooFewForTheServingLoopsFailTheStartAndTheHostLivesOn) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers need descriptors of their own";
    bool refused = false, served = false;
    for (int limit = 6; limit <= 96 && !served; limit += 3) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const auto out = run_with_limit(limit);
        if (!out.host_up) continue;  // too few for the host itself
        EXPECT_EQ(out.status, 0) << "the host did not end normally";
        ASSERT_TRUE(out.start.is_object()) << "slave_start unanswered";
        if (out.start.contains("err")) {
            EXPECT_NE(out.start["err"].get<std::string>().find("Too many open files"), std::string::npos) << out.start;
            refused = true;
        } else {
            served = true;
        }
    }
    EXPECT_TRUE(refused) << "no limit was low enough for the serving loops yet enough for the host";
    EXPECT_TRUE(served);
}

}  // namespace
}  // namespace qv
