// One probe against loopback listeners: open, refused, silent (handshakes dropped), a
// name that needs a lookup, and the connection is closed at once.
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "app/scan/probe.hpp"
#include "app/worker_pool.hpp"
#include "support/scan_helpers.hpp"

namespace qv::scan {
namespace {

using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

struct ProbeFixture : ::testing::Test {
    WorkerPool pool{2};

    // nullopt when the probe did not finish within a generous bound.
    std::optional<modbus::ScanResult> probe(const std::string& host, std::uint16_t port,
                                            std::chrono::milliseconds deadline = kProbeDeadline) {
        auto f = asio::co_spawn(pool.executor(), probe_host(host, port, deadline), asio::use_future);
        if (f.wait_for(10s) != std::future_status::ready) return std::nullopt;
        return f.get();
    }
};

TEST_F(ProbeFixture, OpenPortIsFoundAndTheConnectionClosedAtOnce) {
    test::Listener listener("127.0.0.1", 0);
    ASSERT_TRUE(listener.ok());
    auto r = probe("127.0.0.1", listener.port());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ip, "127.0.0.1");
    EXPECT_TRUE(r->port_open);
    EXPECT_FALSE(r->hostname);

    // The probe's connection waits in the queue; it must already be closed by its side.
    tcp::socket peer(listener.io());
    listener.acceptor().accept(peer);
    peer.non_blocking(false);
    char byte;
    boost::system::error_code ec;
    peer.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
}

TEST_F(ProbeFixture, RefusedAndSilentHostsAreClosed) {
    auto refused = probe("127.0.0.1", test::unused_port());
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->port_open);

    // Backlog 0 takes one connection; with it queued and never accepted the kernel drops
    // further handshakes, so only the deadline ends the probe.
    test::Listener full("127.0.0.1", 0, 0);
    ASSERT_TRUE(full.ok());
    tcp::socket filler(full.io());
    filler.connect({asio::ip::make_address("127.0.0.1"), full.port()});
    auto silent = probe("127.0.0.1", full.port(), 100ms);
    ASSERT_TRUE(silent) << "the probe outlived its deadline";
    EXPECT_FALSE(silent->port_open);
}

bool hosts_file_names_localhost() {
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        std::istringstream words(line);
        std::string address, name;
        words >> address;
        if (address != "127.0.0.1") continue;
        while (words >> name)
            if (name == "localhost") return true;
    }
    return false;
}

TEST_F(ProbeFixture, ANameIsLookedUpFirst) {
    // Only a name the hosts file answers, so no query leaves the machine.
    if (!hosts_file_names_localhost()) GTEST_SKIP() << "/etc/hosts does not map localhost to 127.0.0.1";
    test::Listener listener("127.0.0.1", 0);
    ASSERT_TRUE(listener.ok());
    auto r = probe("localhost", listener.port());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ip, "localhost");
    EXPECT_TRUE(r->port_open);
}

}  // namespace
}  // namespace qv::scan
