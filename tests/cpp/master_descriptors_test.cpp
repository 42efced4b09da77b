// quorvik-headless as a master against devices that misbehave in every way the fault
// device knows, round after round: its open descriptors after each round are those after
// the first. The first command brings up the run time's own descriptors once (each
// worker loop's epoll, eventfd and timerfd, and the reader's copy of stdin): a figure
// taken before any command is lower than every later one, and is not a leak.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/fault_device.hpp"
#include "support/process_figures.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Fault;

json ask(test::ChildProcess& host, int id, const std::string& cmd, const json& args) {
    host.write(json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n");
    while (auto line = host.read_line(10s)) {
        auto j = json::parse(*line, nullptr, false);
        if (!j.is_discarded() && !j.contains("event") && j.value("id", -1) == id) return j;
    }
    ADD_FAILURE() << "no reply to " << cmd;
    return json();
}

TEST(MasterDescriptors, HostileDevicesLeaveNoDescriptorBehindRoundAfterRound) {
    test::FaultDevice device;
    test::ChildProcess host({QV_HEADLESS_BIN});
    ASSERT_TRUE(host.started());
    const std::vector<Fault> faults{Fault::answer(),         Fault::exception(2),      Fault::wrong_transaction(),
                                    Fault::wrong_function(), Fault::garbage(),         Fault::close(),
                                    Fault::short_answer(0),  Fault::late(600ms)};
    const json config{{"ip", "127.0.0.1"}, {"port", device.port()}, {"timeout_ms", 200}, {"auto_reconnect", true}};
    const json read{{"tags", {{{"name", "a"}, {"address", 0}}}}};
    int id = 0;
    auto round = [&] {
        for (const Fault& f : faults) {
            device.script({f, f});
            EXPECT_TRUE(ask(host, ++id, "connect", {{"config", config}}).contains("ok"));
            (void)ask(host, ++id, "read_tags", read);
            (void)ask(host, ++id, "read_tags", read);
            EXPECT_TRUE(ask(host, ++id, "disconnect", json::object()).contains("ok"));
        }
        // Closed connections are gone from the device's side too before the count.
        EXPECT_TRUE(device.wait_for_open(0, 5s));
    };
    const std::size_t before_any = test::open_descriptors(host.pid());
    round();
    const std::size_t after_first = test::open_descriptors(host.pid());
    for (int i = 0; i < 3; ++i) {
        round();
        EXPECT_EQ(test::open_descriptors(host.pid()), after_first) << "after round " << i + 2;
    }
    RecordProperty("descriptors_before_any_command", static_cast<int>(before_any));
    RecordProperty("descriptors_after_each_round", static_cast<int>(after_first));
    host.close_stdin();
    EXPECT_EQ(host.wait(10s), 0);
}

}  // namespace
}  // namespace qv
