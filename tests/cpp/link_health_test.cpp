// The connection's health as a value: outcome sequences in, states, reports and next
// attempts out, with time given by the test (no clock, no socket).
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/client/link_health.hpp"

namespace qv::modbus {
namespace {

using namespace std::chrono_literals;
using State = LinkHealth::State;
using Ending = LinkHealth::Ending;

// The origin of the test's time line: each moment in a script and each expected next attempt is an
// offset from it.
const LinkHealth::TimePoint t0{};

// A step is a letter, optionally "@seconds" for the moment it happens:
// A answered, T timed out, D link down, S attempt started, F attempt failed,
// K attempt succeeded, R retry now, C closed.
struct Played {
    LinkHealth health;
    std::vector<LinkStateChange> reports;
    std::vector<std::string> retry_answers;  // "true", "false" or the error text

    // Feeds one event to the health and keeps what it returns. An ended request or a started
    // attempt may have nothing to report, so those results are optional; a finished attempt,
    // failed or successful, returns a report each time. Closing returns nothing.
    void step(char what, std::chrono::milliseconds at) {
        const auto now = t0 + at;
        auto note = [&](std::optional<LinkStateChange> c) {
            if (c) reports.push_back(*c);
        };
        switch (what) {
            case 'A': note(health.ended(Ending::Answered, "", now)); break;
            case 'T': note(health.ended(Ending::TimedOut, "", now)); break;
            case 'D': note(health.ended(Ending::LinkDown, "Connection reset by peer (os error 104)", now)); break;
            case 'S': note(health.attempt_started()); break;
            case 'F': reports.push_back(health.attempt_failed("Connection refused (os error 111)", now)); break;
            case 'K': reports.push_back(health.attempt_succeeded()); break;
            case 'R': {
                // The answer has three forms: an error text when a retry makes no sense, false
                // when an attempt is already running, and true when the next attempt was brought
                // forward. They are kept as text so that one table column can hold them.
                auto r = health.retry_now(now);
                retry_answers.push_back(r ? (*r ? "true" : "false") : r.error());
                break;
            }
            case 'C': health.close(); break;
            default: ADD_FAILURE() << "unknown step " << what;
        }
    }

    void play(const std::string& script) {
        std::istringstream in(script);
        for (std::string word; in >> word;) {
            const auto at_sign = word.find('@');
            const auto at = at_sign == std::string::npos
                                ? 0ms
                                : std::chrono::milliseconds(static_cast<long>(std::stod(word.substr(at_sign + 1)) * 1000));
            step(word[0], at);
        }
    }
};

// The peer is fixed because the reconnect reports name it and the expected texts contain it.
SessionSettings settings(unsigned lost_after, bool auto_reconnect, std::chrono::seconds longest) {
    SessionSettings s;
    s.lost_after_timeouts = lost_after;
    s.auto_reconnect = auto_reconnect;
    s.reconnect_max = longest;
    s.peer = "127.0.0.1:502";
    return s;
}

struct Case {
    const char* what;
    SessionSettings settings;
    bool can_reopen;
    const char* script;
    State state;
    std::optional<double> next_s;  // the next attempt, in seconds from t0
    const char* last_report;       // "" when nothing was reported
    // Stays 0 for reports that announce no further attempt, such as a successful reconnect or a
    // loss without auto-reconnect.
    std::uint64_t last_retry_in_ms = 0;
};

TEST(LinkHealth, OutcomeSequencesGiveTheirStateReportAndNextAttempt) {
    const auto usual = settings(3, true, 10s);
    // The pause starts at 1 s, doubles after each failed attempt and stops at reconnect_max. With
    // a limit of 4 s: lost at 0, tried at 1, failed, 2 s pause; tried at 3, failed, 4 s pause;
    // tried at 7, failed, and the pause would be 8 s but is held at 4, so the next attempt is due
    // at 11. A success puts the pause back to 1 s.
    const std::vector<Case> cases{
        {"time-outs short of the limit, then an answer: the count starts over", usual, true, "T@1 T@2 A@3 T@4 T@5",
         State::Up, std::nullopt, ""},
        {"the third time-out in a row loses it; first try a second later", usual, true, "T@1 T@2 T@5", State::Lost, 6.0,
         "Connection lost: no answer to 3 requests in a row; retrying in 1 s", 1000},
        {"a transport failure loses it at once", usual, true, "A@1 D@2", State::Lost, 3.0,
         "Connection lost: Connection reset by peer (os error 104); retrying in 1 s", 1000},
        {"one time-out is enough with a limit of 1", settings(1, true, 10s), true, "T@7", State::Lost, 8.0,
         "Connection lost: no answer to 1 requests in a row; retrying in 1 s", 1000},
        {"an attempt under way reports reconnecting, with its number", usual, true, "D@0 S@1 F@1 S@3", State::Reconnecting,
         3.0, "Reconnecting to 127.0.0.1:502 (attempt 2)"},
        {"failed attempts back off 2, 4 s, capped at the longest pause", settings(3, true, 4s), true,
         "D@0 S@1 F@1 S@3 F@3 S@7 F@7", State::Lost, 11.0,
         "Reconnect attempt 3 failed: Connection refused (os error 111); retrying in 4 s", 4000},
        {"the pause counts from the failure, not from when it was due", usual, true, "D@0 S@1 F@1.5", State::Lost, 3.5,
         "Reconnect attempt 1 failed: Connection refused (os error 111); retrying in 2 s", 2000},
        {"a success is up again, nothing due", usual, true, "D@0 S@1 K@1", State::Up, std::nullopt,
         "Reconnected to 127.0.0.1:502 (attempt 1)"},
        {"a success resets the back-off and the time-out count", usual, true, "T@0 T@0 D@0 S@1 F@1 S@3 K@3 T@9 T@9 D@10",
         State::Lost, 11.0, "Connection lost: Connection reset by peer (os error 104); retrying in 1 s", 1000},
        {"outcomes while lost change nothing", usual, true, "D@0 T@0.5 D@0.5 A@0.5", State::Lost, 1.0,
         "Connection lost: Connection reset by peer (os error 104); retrying in 1 s", 1000},
        {"without auto-reconnect: lost, nothing due", settings(3, false, 10s), true, "D@0", State::Lost, std::nullopt,
         "Connection lost: Connection reset by peer (os error 104)"},
        {"without auto-reconnect, retry now makes one try due, and after it fails none", settings(3, false, 10s), true,
         "D@0 R@5 S@5 F@6", State::Lost, std::nullopt, "Reconnect attempt 1 failed: Connection refused (os error 111)"},
        {"a link that cannot be opened again is lost for good", usual, false, "D@0", State::Lost, std::nullopt,
         "Connection lost: Connection reset by peer (os error 104)"},
        {"retry now brings the next attempt forward", usual, true, "D@0 S@1 F@1 R@1.25", State::Lost, 1.25,
         "Reconnect attempt 1 failed: Connection refused (os error 111); retrying in 2 s", 2000},
        {"a disconnect ends it: closed, nothing due, nothing starts", usual, true, "D@0 C@0.5 S@1 T T T", State::Closed,
         std::nullopt, "Connection lost: Connection reset by peer (os error 104); retrying in 1 s", 1000},
        {"closed while up: time-outs no longer count", usual, true, "C T T T", State::Closed, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Played run{LinkHealth(c.settings, c.can_reopen), {}, {}};
        run.play(c.script);
        EXPECT_EQ(run.health.state(), c.state);
        const auto next = run.health.next_attempt();
        if (c.next_s) {
            // Moments are compared exactly, without tolerance. That works because the fractions in
            // the table, such as 1.25 and 3.5, are exact in binary and give whole milliseconds.
            EXPECT_EQ(next, t0 + std::chrono::milliseconds(static_cast<long>(*c.next_s * 1000)));
        } else {
            EXPECT_FALSE(next.has_value());
        }
        EXPECT_EQ(run.reports.empty() ? std::string() : run.reports.back().detail, c.last_report);
        if (!run.reports.empty()) EXPECT_EQ(run.reports.back().retry_in_ms, c.last_retry_in_ms);
    }
}

TEST(LinkHealth, RetryNowSaysWhyThereIsNothingToRetry) {
    struct RetryCase {
        const char* what;
        bool can_reopen;
        const char* script;
        const char* answer;
    };
    // Each script asks for a retry exactly once, as its last step, so the answer belongs to the
    // state reached just before. In the second row the link is lost and then closed, and the
    // closed state decides the answer.
    const std::vector<RetryCase> cases{
        {"up", true, "R", "The connection is not lost: there is nothing to retry"},
        {"closed", true, "D C R", "Disconnected"},
        {"cannot be opened again", false, "D R", "This connection cannot be opened again"},
        {"an attempt under way", true, "D S R", "false"},
        {"lost", true, "D R", "true"},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.what);
        Played run{LinkHealth(settings(3, true, 10s), c.can_reopen), {}, {}};
        run.play(c.script);
        // This has to stop the test on failure, since the next line reads element 0.
        ASSERT_EQ(run.retry_answers.size(), 1u);
        EXPECT_EQ(run.retry_answers[0], c.answer);
    }
}

TEST(LinkHealth, WhyUnusableKeepsTheLossTextUntilTheLinkIsBack) {
    Played run{LinkHealth(settings(2, true, 10s), true), {}, {}};
    EXPECT_EQ(run.health.why_unusable(), std::nullopt);
    run.play("T T");
    // The text is the loss itself, without the "retrying in 1 s" that the report adds, because it
    // has to stay true while attempts come and go.
    EXPECT_EQ(run.health.why_unusable(), "Connection lost: no answer to 2 requests in a row");
    run.play("S@1");
    // An attempt under way does not make the link usable, so the reason stays. Only the success at
    // 3 s clears it, after the failed attempt in between.
    EXPECT_EQ(run.health.why_unusable(), "Connection lost: no answer to 2 requests in a row");
    run.play("F@1 S@3 K@3");
    EXPECT_EQ(run.health.why_unusable(), std::nullopt);
    run.play("C");
    // Closing a link that was up again gives its own reason; the earlier loss does not come back.
    EXPECT_EQ(run.health.why_unusable(), "Disconnected");
}

}  // namespace
}  // namespace qv::modbus
