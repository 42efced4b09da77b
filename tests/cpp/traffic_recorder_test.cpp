// The traffic entries of one exchange, made from what a link says crossed the wire: no
// socket, a link whose last exchange the test writes.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/client/traffic_recorder.hpp"
#include "platform/clock.hpp"

namespace qv::modbus {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Stands in for a connection: the recorder's functions read the exchange, the unit and the medium
// from the link, and here the test supplies them. transact() is there only because the interface
// demands it.
class WrittenLink final : public RegisterLink {
public:
    // wire_ belongs to the base class, so it is assigned in the body; an initialiser list cannot
    // name it.
    explicit WrittenLink(WireExchange wire) { wire_ = std::move(wire); }
    Task<ClientOutcome<ReplyPdu>> transact(std::uint8_t, Pdu, Deadline) override { co_return Failure{"unused"}; }
    std::uint8_t unit_id() const override { return 1; }
    Result<void> close() override { return {}; }
    const char* medium() const override { return "tcp"; }
};

// Transaction 7, protocol 0, six bytes to follow: unit 1, function 3, address 0x0BB7, which is
// 2999, and 36 registers. These agree with the names in holding below.
const std::vector<std::uint8_t> request_bytes{0, 7, 0, 0, 0, 6, 1, 3, 0x0B, 0xB7, 0, 36};
// The same transaction with five bytes to follow: unit, function, a byte count of 2 and one
// register. That is enough, as the tests compare the bytes and do not decode them.
const std::vector<std::uint8_t> answer_bytes{0, 7, 0, 0, 0, 5, 1, 3, 2, 0x43, 0x66};
const RequestNames holding{3, 2999, 1, 36};

TEST(TrafficRecorder, AnExchangesEntriesCarryItsBytesTransactionMediumAndTimes) {
    // Set in the past so that the time of sending and the time of making the entry differ clearly.
    // The steady clock has no calendar date, so the wall time expected is worked out separately,
    // 2000 ms back.
    const auto sent_at = Clock::now() - 2s;
    WrittenLink link({request_bytes, answer_bytes, 7, sent_at, sent_at + 1500us});
    const std::uint64_t wall_then = unix_millis_now() - 2000;

    const TrafficLogEntry tx = request_entry(link, holding, "count=36");
    EXPECT_EQ(tx.direction, TrafficDirection::TX);
    EXPECT_EQ(tx.outcome, TrafficOutcome::Request);
    EXPECT_EQ(tx.function_code, 3);
    EXPECT_EQ(tx.address, 2999);
    EXPECT_EQ(tx.unit_id, 1);
    EXPECT_EQ(tx.length, 36);
    EXPECT_EQ(tx.data, "count=36");
    EXPECT_EQ(tx.frame, request_bytes);
    EXPECT_EQ(tx.transaction_id, 7);
    EXPECT_EQ(tx.medium, "tcp");
    // Dated when its bytes left, two seconds ago, not when the entry was made.
    EXPECT_NEAR(static_cast<double>(tx.timestamp), static_cast<double>(wall_then), 100.0);

    const TrafficLogEntry rx = reply_entry(link, holding);
    EXPECT_EQ(rx.direction, TrafficDirection::RX);
    EXPECT_EQ(rx.frame, answer_bytes);
    EXPECT_EQ(rx.transaction_id, 7);
    EXPECT_EQ(rx.timestamp, 0u) << "an answer is dated when it is queued";
    // Taken from the two times of the exchange, received less sent, and so independent of when the
    // entry is made.
    EXPECT_EQ(answer_time(link.last_exchange()), 1500us);
}

// A default time point stands for something that did not happen: no time of sending leaves the
// timestamp at 0, no time of receipt gives nullopt and not a duration of zero.
TEST(TrafficRecorder, NothingSentIsUndatedAndNoAnswerHasNoTime) {
    WrittenLink silent({{}, {}, 0, {}, {}});
    EXPECT_EQ(request_entry(silent, holding, "count=36").timestamp, 0u);
    EXPECT_TRUE(request_entry(silent, holding, "count=36").frame.empty());
    // A broadcast write or a time-out: nothing came back.
    WrittenLink unanswered({request_bytes, {}, 9, Clock::now(), {}});
    EXPECT_EQ(answer_time(unanswered.last_exchange()), std::nullopt);
}

// data keeps the bare reason, while text adds the request. Only an exception adds the unit, and a
// quantity of 1 gives the singular "1 coil".
TEST(TrafficRecorder, AFailedExchangeNamesItsRequestAndAnExceptionItsUnit) {
    struct Case {
        TrafficOutcome outcome;
        const char* data;
        RequestNames names;
        const char* text;
    };
    const std::vector<Case> cases{
        {TrafficOutcome::Exception, "Exception 02 Illegal Data Address", holding,
         "Exception 02 Illegal Data Address: FC3 at 2999, 36 registers, unit 1"},
        {TrafficOutcome::Timeout, "No answer within 1000 ms", holding, "No answer within 1000 ms: FC3 at 2999, 36 registers"},
        {TrafficOutcome::Error, "Connection closed by peer", {5, 12, 4, 1}, "Connection closed by peer: FC5 at 12, 1 coil"},
    };
    WrittenLink link({request_bytes, {}, 7, Clock::now(), {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The order matters: reply_entry makes the entry, then mark_failed puts the outcome and
        // both texts into it.
        TrafficLogEntry rx = reply_entry(link, c.names);
        mark_failed(rx, c.outcome, c.data, c.names.quantity);
        EXPECT_EQ(rx.outcome, c.outcome);
        EXPECT_EQ(rx.data, c.data);
        EXPECT_EQ(rx.text, c.text);
    }
}

TEST(TrafficRecorder, SendsToItsChannelOnlyStampingWhatHasNoTime) {
    TrafficRecorder recorder;
    recorder.send(TrafficLogEntry{});  // no channel yet: dropped, not kept for later
    auto [tx, rx] = make_queue<TrafficLogEntry>();
    recorder.set_channel(std::move(tx));
    TrafficLogEntry dated;
    dated.timestamp = 1234;
    recorder.send(dated);
    // Taken before the entry is sent, so the stamp that send() adds cannot be earlier.
    const std::uint64_t before = unix_millis_now();
    recorder.send(TrafficLogEntry{});
    auto got = rx.take_all();
    // Two and not three: the entry sent before there was a channel is gone. The first keeps its
    // own 1234, the second is stamped.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].timestamp, 1234u);
    EXPECT_GE(got[1].timestamp, before);

    // Setting a channel replaces the one before, so an entry goes to one receiver and not to both.
    auto [next_tx, next_rx] = make_queue<TrafficLogEntry>();
    recorder.set_channel(std::move(next_tx));
    recorder.send(dated);
    EXPECT_TRUE(rx.take_all().empty()) << "the replaced channel gets nothing more";
    EXPECT_EQ(next_rx.take_all().size(), 1u);
}

}  // namespace
}  // namespace qv::modbus
