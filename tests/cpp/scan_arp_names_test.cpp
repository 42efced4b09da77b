// Reading the name table out of "arp -a" output.
#include <string>

#include <gtest/gtest.h>

#include "app/scan/arp_names.hpp"

namespace qv::scan {
namespace {

// Checks parse_arp_names() against a table of whole outputs and the name table each must give.
// Lines are judged one by one, so a line without a usable address is skipped, but invalid UTF-8
// anywhere empties the whole result.
struct NamesCase {
    const char* what;
    std::string output;
    NameTable names;
};

// The white space row uses a no-break space (C2 A0) and an em space (E2 80 83), so trimming must
// go by characters, not bytes. C0 AF is an overlong "/", and ED A0 80 encodes the surrogate
// U+D800.
TEST(ArpNames, LinesGiveAddressAndTrimmedName) {
    const std::vector<NamesCase> cases{
        {"usual line", "plc1 (192.168.1.9) at 00:11:22:33:44:55 [ether] on eth0\n", {{"192.168.1.9", "plc1"}}},
        {"spaces and tabs around the name", "  \tplc1   (192.168.1.9)\n", {{"192.168.1.9", "plc1"}}},
        {"Unicode white space around the name", "\xC2\xA0plc1\xE2\x80\x83(192.168.1.9)\n", {{"192.168.1.9", "plc1"}}},
        {"no name", "? (192.168.1.5) at <incomplete> on eth0\n", {{"192.168.1.5", ""}}},
        {"last line wins", "a (10.0.0.1)\nb (10.0.0.1)\n", {{"10.0.0.1", "b"}}},
        {"CR before LF dropped, last line without LF", "a (10.0.0.1) x\r\nb (10.0.0.2)", {{"10.0.0.1", "a"}, {"10.0.0.2", "b"}}},
        {"first ( and first ) count", "x (10.0.0.1) (10.0.0.2)\n", {{"10.0.0.1", "x"}}},
        {"lines without both parentheses", "no address here\nhalf (10.0.0.1\nhalf 10.0.0.2)\n", {}},
        {"')' before '(' is skipped, the rest is read", ") x (10.0.0.1)\ny (10.0.0.2)\n", {{"10.0.0.2", "y"}}},
        {"invalid UTF-8 gives no names at all", "a (10.0.0.1)\nb\xFF (10.0.0.2)\n", {}},
        {"overlong UTF-8 is invalid", "a (10.0.0.1) \xC0\xAF\n", {}},
        {"encoded surrogate is invalid", "a (10.0.0.1) \xED\xA0\x80\n", {}},
        {"empty output", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_arp_names(c.output), c.names) << c.what;
}

}  // namespace
}  // namespace qv::scan
