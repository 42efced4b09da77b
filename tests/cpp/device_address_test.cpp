// What a master accepts as a device address: numeric IPv4, bracketed IPv6 (with a
// numeric zone), and nothing that would need a name lookup.
#include <sstream>

#include <gtest/gtest.h>

#include "modbus/client/device_address.hpp"

namespace qv::modbus {
namespace {

TEST(DeviceAddress, AcceptsNumericAddressesOnly) {
    const std::vector<std::pair<const char*, const char*>> good{
        {"127.0.0.1:502", "127.0.0.1:502"},
        {"0.0.0.0:0", "0.0.0.0:0"},
        {"[::1]:5020", "[::1]:5020"},
        {"[::ffff:10.0.0.1]:502", "[::ffff:10.0.0.1]:502"},
    };
    for (auto [text, shown] : good) {
        auto r = parse_device_address(text);
        ASSERT_TRUE(r.ok()) << text;
        std::ostringstream s;
        s << *r;
        EXPECT_EQ(s.str(), shown);
    }
    auto zoned = parse_device_address("[fe80::1%2]:502");
    ASSERT_TRUE(zoned.ok());
    EXPECT_EQ(zoned->address().to_v6().scope_id(), 2u);
    EXPECT_EQ(zoned->port(), 502);
    for (const char* bad : {"localhost:502", "192.168.1:502", "::1:502", "[::1]502", "[::1:502", "1.2.3.4:80:502",
                            "01.2.3.4:502", "1.2.3.4 :502", "1.2.3.4:", ":502", "", "[fe80::1%eth0]:502",
                            "1.2.3.4:65536", "256.1.1.1:502"}) {
        auto r = parse_device_address(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error(), "invalid socket address syntax") << bad;
    }
}

}  // namespace
}  // namespace qv::modbus
