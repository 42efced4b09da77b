// "scan_network" through the dispatcher, on 127.0.0.0/8 only, with a neighbour table of
// the test's own (or none, and a fake "arp" or none placed on the program search path),
// so no real ARP lookup or name query leaves the host.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/worker_pool.hpp"
#include "support/dispatch_helpers.hpp"
#include "app/scan/neighbour_table.hpp"
#include "support/scan_helpers.hpp"

namespace qv {
namespace {

std::vector<std::string> loopback_hosts() {
    std::vector<std::string> hosts;
    for (int n = 1; n <= 254; ++n) hosts.push_back("127.0.0." + std::to_string(n));
    return hosts;
}

std::string scan_args(const std::string& subnet, std::uint16_t port) {
    return R"({"subnet": ")" + subnet + R"(", "port": )" + std::to_string(port) + "}";
}

struct ScanFixture : ::testing::Test {
    WorkerPool pool{4};
    AppState state;
    test::RecordingSink sink;
    Dispatcher dispatcher{pool, state, sink};
    test::TempDir bin;
    // No neighbour table unless a test writes one: the arp program's turn.
    test::NeighbourTableGuard table{bin.path() + "/neighbours"};

    CommandResult scan(const std::string& subnet, std::uint16_t port) {
        return test::call(dispatcher, "scan_network", scan_args(subnet, port));
    }
};

const char* kArpScript = R"(
if [ "$#" -ne 1 ] || [ "$1" != "-a" ]; then exit 3; fi
printf '%s\n' 'plc1 (127.0.0.20) at 00:11:22:33:44:55 [ether] on lo'
printf '%s\n' '  plc9   (127.0.0.9) at 00:11:22:33:44:56 [ether] on lo'
printf '%s\n' '? (127.0.0.5) at <incomplete> on lo'
printf '%s\n' 'a line without an address'
printf '%s\n' ') odd (127.0.0.7) at 00:11:22:33:44:57 [ether] on lo'
printf '%s\n' 'old (127.0.0.11) at 00:11:22:33:44:58 [ether] on lo'
printf '%s\n' 'new (127.0.0.11) at 00:11:22:33:44:58 [ether] on lo'
printf 'crlf (127.0.0.12) at 00:11:22:33:44:59 [ether] on lo\r\n'
printf '%s\n' 'elsewhere (10.0.0.1) at 00:11:22:33:44:60 [ether] on eth0'
printf '%s\n' 'complaints go nowhere' >&2
exit 1)";

TEST_F(ScanFixture, OpenHostsComeFirstThenTheRestInOrderNamedFromTheArpTable) {
    auto listeners = test::listen_on_one_port({"127.0.0.20", "127.0.0.3"});
    ASSERT_EQ(listeners.size(), 2u) << "no port free on both addresses";
    const std::uint16_t port = listeners[0]->port();
    test::write_fake_arp(bin.path(), kArpScript);
    test::PathGuard path(bin.path());

    auto r = scan("127.0.0", port);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->is_array());
    ASSERT_EQ(r->size(), 254u);

    std::vector<std::string> expected_order{"127.0.0.3", "127.0.0.20"};
    for (const auto& h : loopback_hosts())
        if (h != "127.0.0.3" && h != "127.0.0.20") expected_order.push_back(h);
    const std::map<std::string, std::string> names{
        {"127.0.0.20", "plc1"}, {"127.0.0.9", "plc9"}, {"127.0.0.11", "new"}, {"127.0.0.12", "crlf"}};

    for (std::size_t i = 0; i < 254; ++i) {
        const Json& e = (*r)[i];
        const std::string ip = expected_order[i];
        // The listeners accept and never answer: Modbus asked, nothing came.
        const bool open = i < 2;
        EXPECT_EQ(e.dump(), Json({{"ip", ip},
                                  {"port_open", open},
                                  {"hostname", names.count(ip) ? Json(names.at(ip)) : Json(nullptr)},
                                  {"answer", open ? Json("silent") : Json(nullptr)},
                                  {"code", nullptr},
                                  {"identity", nullptr},
                                  {"summary", open ? Json("port open, no Modbus answer within 500 ms") : Json(nullptr)}})
                                .dump())
            << "entry " << i;
    }
}

TEST_F(ScanFixture, SubnetIsItsFirstThreePartsAndFewerFail) {
    const std::uint16_t port = test::unused_port();
    test::PathGuard path(bin.path());  // no arp at all: every name null

    for (const char* subnet : {"127.0.0", "127.0.0.0", "127.0.0.77", "127.0.0."}) {
        auto r = scan(subnet, port);
        ASSERT_TRUE(r.ok()) << subnet << ": " << r.error();
        std::vector<std::string> ips;
        for (const auto& e : *r) {
            ips.push_back(e.at("ip").get<std::string>());
            EXPECT_FALSE(e.at("port_open").get<bool>()) << e.dump();
            EXPECT_TRUE(e.at("hostname").is_null()) << e.dump();
        }
        EXPECT_EQ(ips, loopback_hosts()) << subnet;
    }
    for (const char* subnet : {"127.0", "127", ""}) {
        auto r = scan(subnet, port);
        ASSERT_FALSE(r.ok()) << subnet;
        EXPECT_EQ(r.error(), "Invalid subnet, expected e.g. 192.168.1") << subnet;
    }
}

struct ArpCase {
    const char* what;
    const char* script;  // nullptr: no arp program
    bool executable;
    bool first_on_path;  // false: behind an empty directory on the path
    const char* name_of_host_1;  // nullptr: no name
};

void PrintTo(const ArpCase& c, std::ostream* os) { *os << c.what; }

class ArpPrograms : public ScanFixture, public ::testing::WithParamInterface<ArpCase> {};

TEST_P(ArpPrograms, NamesOnlyFromARunnableProgramWithUtf8Output) {
    const ArpCase& c = GetParam();
    if (c.script) test::write_fake_arp(bin.path(), c.script, c.executable);
    test::TempDir empty;
    test::PathGuard path(c.first_on_path ? bin.path() : empty.path() + ":" + bin.path());

    auto r = scan("127.0.0", test::unused_port());
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 254u);
    for (const auto& e : *r) {
        if (c.name_of_host_1 && e.at("ip") == "127.0.0.1") EXPECT_EQ(e.at("hostname"), c.name_of_host_1);
        else EXPECT_TRUE(e.at("hostname").is_null()) << e.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArpPrograms,
    ::testing::Values(
        ArpCase{"none on the path", nullptr, true, true, nullptr},
        ArpCase{"not executable", "printf '%s\\n' 'gw (127.0.0.1) at x'", false, true, nullptr},
        ArpCase{"output not UTF-8", "printf 'gw (127.0.0.1) at \\377\\n'", true, true, nullptr},
        ArpCase{"later on the path", "printf '%s\\n' 'gw (127.0.0.1) at x'", true, false, "gw"},
        ArpCase{"UTF-8 name", "printf '%s\\n' 'prüfstand (127.0.0.1) at x'", true, true, "prüfstand"}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The kernel's table read directly: complete entries of the scanned subnet are named by
// the resolver (127.0.0.1 from the hosts file), whatever arp would have said.
TEST_F(ScanFixture, NamesComeFromTheNeighbourTableBeforeTheArpProgram) {
    std::ofstream(bin.path() + "/neighbours")
        << "IP address       HW type     Flags       HW address            Mask     Device\n"
           "127.0.0.1        0x1         0x2         00:11:22:33:44:55     *        lo\n"
           "127.0.0.5        0x1         0x0         00:00:00:00:00:00     *        lo\n"
           "10.0.0.1         0x1         0x2         00:11:22:33:44:56     *        eth0\n"
           "short line\n";
    test::write_fake_arp(bin.path(), "printf '%s\\n' 'fromarp (127.0.0.1) at x' 'other (127.0.0.9) at y'");
    test::PathGuard path(bin.path());
    auto r = scan("127.0.0", test::unused_port());
    ASSERT_TRUE(r.ok()) << r.error();
    for (const auto& e : *r) {
        if (e.at("ip") == "127.0.0.1") EXPECT_EQ(e.at("hostname"), scan::name_of_address("127.0.0.1"));
        else EXPECT_TRUE(e.at("hostname").is_null()) << e.dump();
    }
    EXPECT_EQ(scan::name_of_address("127.0.0.1"), "localhost");
    // One report per probe, counting up to all 254, before the answer.
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    for (const auto& [event, payload] : sink.events())
        if (event == "scan-progress")
            progress.emplace_back(payload.at("probed").get<std::size_t>(), payload.at("total").get<std::size_t>());
    ASSERT_EQ(progress.size(), 254u);
    std::sort(progress.begin(), progress.end());
    for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], std::make_pair(i + 1, std::size_t{254}));
}

TEST(NeighbourTable, CompleteEntriesInOrderAndNothingElse) {
    EXPECT_EQ(scan::parse_neighbour_table("IP address HW type Flags HW address Mask Device\n"
                                          "192.168.1.1 0x1 0x2 00:11:22:33:44:55 * eth0\n"
                                          "192.168.1.7 0x1 0x0 00:00:00:00:00:00 * eth0\n"
                                          "192.168.1.3   0x1   0x6   00:11:22:33:44:57   *   eth1\n"
                                          "192.168.1.9 0x1\n"),
              (std::vector<std::string>{"192.168.1.1", "192.168.1.3"}));
    EXPECT_TRUE(scan::parse_neighbour_table("").empty());
    EXPECT_TRUE(scan::parse_neighbour_table("192.168.1.1 0x1 0x2 00:11:22:33:44:55 * eth0\n").empty()) << "a header first";
}

}  // namespace
}  // namespace qv
