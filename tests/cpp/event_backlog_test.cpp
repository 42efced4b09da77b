/*
 * Checks that a backlog turns events away at its bound and adds up what it dropped into one
 * report, which is cleared once taken.
 */
#include <gtest/gtest.h>

#include "app/event_backlog.hpp"

namespace qv {
namespace {

TEST(EventBacklog, DropsPastTheBoundAndReportsASpellOnceWhenThereIsRoom) {
    EventBacklog backlog(100);
    EXPECT_TRUE(backlog.admit(0, 1));
    EXPECT_TRUE(backlog.admit(99, 1));
    EXPECT_FALSE(backlog.take_report()) << "nothing was dropped";
    EXPECT_FALSE(backlog.admit(100, 1));
    // The second argument is the number of events turned away, so the spell adds up to 1 + 12344 =
    // 12345.
    EXPECT_FALSE(backlog.admit(5000, 12344));
    EXPECT_TRUE(backlog.full(100));
    const auto report = backlog.take_report();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["count"], 12345);
    EXPECT_EQ((*report)["message"], "Output: 12,345 events dropped, the reader is too slow");
    EXPECT_FALSE(backlog.take_report()) << "a spell is told once";
    // This drop starts a new count, hence the singular in the next message.
    EXPECT_FALSE(backlog.admit(100, 1));
    EXPECT_EQ((*backlog.take_report())["message"], "Output: 1 event dropped, the reader is too slow");
}

TEST(EventBacklog, GroupsThousands) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(grouped_count(n), text);
}

}  // namespace
}  // namespace qv
