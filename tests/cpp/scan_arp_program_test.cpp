/*
 * Runs run_arp() on fake arp scripts in a temporary directory: one outlives its limit and must
 * give nothing, not even the line already printed, the other must be read to its end.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "app/scan/arp_program.hpp"
#include "support/scan_helpers.hpp"

namespace qv {
namespace {

TEST(ArpProgram, AHungProgramIsKilledAtItsTimeLimitAndGivesNoNames) {
    test::TempDir bin;
    // With exec the sleeper takes over the shell's process, so killing that one process ends the
    // program.
    test::write_fake_arp(bin.path(), "printf '%s\\n' 'gw (127.0.0.1) at x'\nexec /bin/sleep 30");
    const auto started = std::chrono::steady_clock::now();
    auto out = scan::run_arp(bin.path(), std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(out.has_value());
    EXPECT_LT(took, std::chrono::seconds(10)) << "the scan would have waited for the program";
}

TEST(ArpProgram, OutputOfAProgramThatEndsInTimeIsReadWhole) {
    test::TempDir bin;
    test::write_fake_arp(bin.path(), "i=0\nwhile [ $i -lt 2000 ]; do echo \"h$i (127.0.0.$((i % 250))) at x\"; i=$((i+1)); done");
    auto out = scan::run_arp(bin.path(), std::chrono::seconds(20));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(std::count(out->begin(), out->end(), '\n'), 2000);
}

}  // namespace
}  // namespace qv
