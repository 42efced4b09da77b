// The slave's commands and life cycle: starts that fail and leave everything as it was,
// a restart on another port, which ends the old server's connections, stop and start on
// the same port, and the "Server stopped" record that follows the closed sockets.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <modbus.h>

#include "support/slave_harness.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::BlockingMaster;
using test::SlaveHarness;

constexpr const char* kStopped = "Server stopped";

// 0 when this process may listen on 0.0.0.0:port right now, else the errno of trying.
int probe_listen_v4_any(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    int err = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) err = errno;
    ::close(fd);
    return err;
}

bool ipv6_loopback_usable() {
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

std::string write_args(int address, int value) {
    return R"({"address": )" + std::to_string(address) + R"(, "value": )" + std::to_string(value) + "}";
}

TEST(SlaveLifecycle, DefaultConfigListensOnPort502WhereThatIsAllowed) {
    const int probe = probe_listen_v4_any(502);
    if (probe != 0 && probe != EACCES) GTEST_SKIP() << "port 502 is not free here (errno " << probe << ")";
    SlaveHarness h;
    auto r = h.cmd("slave_start", R"({"config": {}})");
    if (probe == EACCES) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Permission denied");
        EXPECT_EQ(h.cmd("slave_read_registers", R"({"start": 0, "count": 1})").error(), "Slave not running");
        return;
    }
    ASSERT_TRUE(r) << r.error();
    BlockingMaster m;
    ASSERT_TRUE(m.connect("127.0.0.1", 502));
    EXPECT_EQ(m.words(0, 100), std::vector<std::uint16_t>(100, 0));
    EXPECT_EQ(test::exception_of(m.read_holding(99, 2)), modbus::ExceptionCode::IllegalDataAddress)
        << "100 registers by default";
    m.close();
    EXPECT_TRUE(h.cmd("slave_stop"));
    EXPECT_TRUE(h.wait_message(kStopped));
}

struct BadStart {
    const char* name;
    const char* bind_addr;
    const char* error;
};

void PrintTo(const BadStart& b, std::ostream* os) { *os << b.name << " (\"" << b.bind_addr << "\")"; }

class SlaveStartFailure : public ::testing::TestWithParam<BadStart> {};

TEST_P(SlaveStartFailure, ReportsTheReasonAndChangesNothing) {
    SlaveHarness h;
    auto r = h.cmd("slave_start", SlaveHarness::config(test::free_tcp_port(), 10, GetParam().bind_addr));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), GetParam().error);
    EXPECT_EQ(h.cmd("slave_read_registers", R"({"start": 0, "count": 1})").error(), "Slave not running");
    EXPECT_TRUE(h.logs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SlaveStartFailure,
    // A bare IPv6 address ("::1", as list_local_addresses gives them) listens: slave_reach_test.
    ::testing::Values(BadStart{"Ipv6TwoGaps", "1::2::3", "invalid socket address syntax"},
                      BadStart{"Ipv6WithPort", "[::1]:80", "invalid socket address syntax"},
                      BadStart{"HostName", "localhost", "invalid socket address syntax"},  // no look-up
                      BadStart{"AddressWithPort", "127.0.0.1:80", "invalid socket address syntax"},
                      BadStart{"Ipv4InBrackets", "[127.0.0.1]", "invalid socket address syntax"},
                      BadStart{"UnclosedBracket", "[::1", "invalid socket address syntax"},
                      BadStart{"LeadingZero", "127.0.0.01", "invalid socket address syntax"},
                      BadStart{"OctetTooLarge", "256.0.0.1", "invalid socket address syntax"},
                      BadStart{"Empty", "", "invalid socket address syntax"},
                      // A documentation address that no interface here has.
                      BadStart{"NoSuchInterface", "192.0.2.1", "Cannot assign requested address"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SlaveLifecycle, BracketedIpv6AnyAddressListens) {
    if (!ipv6_loopback_usable()) GTEST_SKIP() << "no IPv6 loopback here";
    SlaveHarness h;
    const auto port = h.start(10, "[::]");
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.cmd("slave_write_register", write_args(4, 404)));
    BlockingMaster m;
    ASSERT_TRUE(m.connect("::1", port));
    EXPECT_EQ(m.words(4, 1), std::vector<std::uint16_t>{404});
}

TEST(SlaveLifecycle, CommandsReadAndWriteTheTableWithinItsBounds) {
    SlaveHarness h;
    ASSERT_NE(h.start(100), 0);
    ASSERT_TRUE(h.cmd("slave_write_register", write_args(99, 65535)));
    ASSERT_TRUE(h.cmd("slave_write_register", write_args(90, 9)));

    auto tail = h.cmd("slave_read_registers", R"({"start": 90, "count": 20})");
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, Json::parse("[9, 0, 0, 0, 0, 0, 0, 0, 0, 65535]"));
    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 100, "count": 5})"), Json::array());
    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 0, "count": 0})"), Json::array());
    // Larger than any master may ask for; the page's own reads are not bounded by a frame.
    EXPECT_EQ(h.cmd("slave_read_registers", R"({"start": 0, "count": 65535})")->size(), 100u);

    EXPECT_EQ(h.cmd("slave_write_register", write_args(100, 1)).error(), "Address 100 out of range");
    EXPECT_EQ(h.cmd("slave_write_register", write_args(65535, 1)).error(), "Address 65535 out of range");
    const std::string bad_value = "invalid args `value` for command `slave_write_register`: ";
    EXPECT_EQ(h.cmd("slave_write_register", R"({"address": 1, "value": 65536})").error().rfind(bad_value, 0), 0u);
    EXPECT_EQ(h.cmd("slave_write_register", R"({"address": 1, "value": 12.5})").error().rfind(bad_value, 0), 0u);
    EXPECT_EQ(h.cmd("slave_read_registers", R"({"start": 0, "count": 2})")->dump(), "[0,0]");
    // The page's own writes are not logged.
    EXPECT_TRUE(h.logs().empty());
}

TEST(SlaveLifecycle, StartOnAPortInUseLeavesTheRunningSlaveUntouched) {
    SlaveHarness h;
    const auto port = h.start(100);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.cmd("slave_write_register", write_args(3, 42)));
    BlockingMaster a;
    ASSERT_TRUE(a.connect("127.0.0.1", port));
    ASSERT_EQ(a.words(3, 1), std::vector<std::uint16_t>{42});

    auto again = h.cmd("slave_start", SlaveHarness::config(port, 10));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Address already in use");

    // Same table (100 registers, the value kept), still listening, same log stream.
    EXPECT_EQ(h.cmd("slave_read_registers", R"({"start": 0, "count": 200})")->size(), 100u);
    EXPECT_EQ(a.words(3, 1), std::vector<std::uint16_t>{42});
    BlockingMaster b;
    ASSERT_TRUE(b.connect("127.0.0.1", port));
    EXPECT_EQ(b.words(3, 1), std::vector<std::uint16_t>{42});
    ASSERT_TRUE(h.wait_logs(3));
    EXPECT_EQ(h.messages(), std::vector<std::string>(3, "Read holding registers 3..3"));
}

TEST(SlaveLifecycle, RestartOnASecondPortClosesTheOldServersConnections) {
    SlaveHarness h;
    const auto first = h.start(10);
    ASSERT_NE(first, 0);
    ASSERT_TRUE(h.cmd("slave_write_register", write_args(0, 11)));
    BlockingMaster old_master;
    ASSERT_TRUE(old_master.connect("127.0.0.1", first));
    ASSERT_EQ(old_master.words(0, 1), std::vector<std::uint16_t>{11});

    const auto second = h.start(10);
    ASSERT_NE(second, 0);
    ASSERT_NE(second, first);
    // The commands now see the new, zero-filled table.
    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 0, "count": 2})"), Json::parse("[0, 0]"));

    // The first server stops: its socket is closed, and so is every connection it took,
    // by the time it says so. Nobody reads or writes the discarded table any more.
    ASSERT_TRUE(h.wait_message(kStopped));
    BlockingMaster late;
    EXPECT_FALSE(late.connect("127.0.0.1", first));
    EXPECT_FALSE(old_master.words(0, 1)) << "the old server's master was still served";

    BlockingMaster new_master;
    ASSERT_TRUE(new_master.connect("127.0.0.1", second));
    EXPECT_EQ(new_master.words(0, 2), (std::vector<std::uint16_t>{0, 0}));
    ASSERT_TRUE(h.wait_logs(3));
    auto messages = h.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kStopped), 1);
}

TEST(SlaveLifecycle, StopThenStartOnTheSamePortServesAFreshTable) {
    SlaveHarness h;
    const auto port = h.start(10);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.cmd("slave_write_register", write_args(1, 77)));
    ASSERT_TRUE(h.cmd("slave_stop"));
    // The stop does not wait for the listener to close; a start that comes first finds the
    // port still taken, and one after the "Server stopped" record gets it.
    auto r = h.cmd("slave_start", SlaveHarness::config(port, 10));
    if (!r) {
        EXPECT_EQ(r.error(), "Address already in use");
        ASSERT_TRUE(h.wait_message(kStopped));
        r = h.cmd("slave_start", SlaveHarness::config(port, 10));
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 0, "count": 2})"), Json::parse("[0, 0]"));
    BlockingMaster m;
    ASSERT_TRUE(m.connect("127.0.0.1", port));
    EXPECT_EQ(m.words(0, 2), (std::vector<std::uint16_t>{0, 0}));
}

TEST(SlaveLifecycle, StopClosesTheListenerAndEveryConnection) {
    SlaveHarness h;
    std::uint16_t port = 0;
    std::atomic<int> refused_when_stopped{-1};
    // At the moment the record is emitted, the listening socket must already be closed.
    h.sink.on_entry = [&](const Json& entry) {
        if (entry["message"] == kStopped) {
            BlockingMaster probe;
            refused_when_stopped = probe.connect("127.0.0.1", port) ? 0 : 1;
        }
    };
    port = h.start(10);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.cmd("slave_write_register", write_args(2, 22)));
    BlockingMaster m;
    ASSERT_TRUE(m.connect("127.0.0.1", port));
    // Answered, so the server has taken the connection (not merely the kernel's backlog).
    ASSERT_EQ(m.words(2, 1), std::vector<std::uint16_t>{22});
    // libmodbus as a second master, connected and answered before the stop.
    modbus_t* lib = modbus_new_tcp("127.0.0.1", port);
    ASSERT_NE(lib, nullptr);
    modbus_set_response_timeout(lib, 2, 0);
    ASSERT_EQ(modbus_connect(lib), 0) << modbus_strerror(errno);
    std::uint16_t word = 0;
    ASSERT_EQ(modbus_read_registers(lib, 2, 1, &word), 1);

    ASSERT_TRUE(h.cmd("slave_stop"));
    EXPECT_EQ(h.cmd("slave_read_registers", R"({"start": 0, "count": 1})").error(), "Slave not running");
    EXPECT_EQ(h.cmd("slave_write_register", write_args(0, 1)).error(), "Slave not running");
    EXPECT_TRUE(h.cmd("slave_stop")) << "a second stop answers null";

    ASSERT_TRUE(h.wait_message(kStopped));
    EXPECT_EQ(refused_when_stopped, 1);
    auto logs = h.logs();
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[2]["message"], kStopped);
    EXPECT_EQ(logs[2]["function_code"], 0);
    EXPECT_EQ(logs[2]["address"], 0);
    EXPECT_EQ(logs[2]["quantity"], 0);

    // The masters connected before the stop are served no more: their connections are
    // closed (libmodbus reads end of file at once, no time-out).
    EXPECT_FALSE(m.words(2, 1)) << "a master kept reading the discarded table";
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(modbus_read_registers(lib, 2, 1, &word), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ(modbus_write_register(lib, 0, 1), -1);
    modbus_close(lib);
    modbus_free(lib);
    EXPECT_EQ(h.logs().size(), 3u) << "a request after the stop was served";
}

}  // namespace
}  // namespace qv
