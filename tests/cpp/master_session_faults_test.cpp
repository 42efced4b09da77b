// The master session against a device that misbehaves on purpose: each failure costs
// the request it hits and nothing more; the session keeps working without a reconnect.
#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "support/fault_device.hpp"
#include "support/master_session.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::make_tag;
using test::nan_value;
using test::numbers_are;
using test::Traffic;

using Clock = std::chrono::steady_clock;

struct FaultyDevice : ::testing::Test {
    WorkerPool pool{4};
    test::FaultDevice device;  // holding register a holds a
    std::optional<test::MasterSession> s;

    void SetUp() override {
        s = test::open_session(pool.executor(), test::loopback_config(device.port(), modbus::Endianness::Big, 7));
        ASSERT_TRUE(s);
    }
    std::vector<double> read(std::vector<modbus::ModbusTag> tags) {
        return test::read_numbers(pool.executor(), *s->client, std::move(tags));
    }
    std::string write(modbus::ModbusTag tag, double v) { return test::write_error(pool.executor(), *s->client, tag, v); }
    void expect_read_works(std::uint16_t address) {
        EXPECT_TRUE(numbers_are(read({make_tag(address)}), {double(address)}));
    }
};

Traffic tx(int address, int count) { return {"TX", 3, address, "count=" + std::to_string(count), count}; }

TEST_F(FaultyDevice, ExceptionToAReadCostsThatGroupOnly) {
    device.script({Fault::exception(2)});
    EXPECT_TRUE(numbers_are(read({make_tag(0), make_tag(1), make_tag(10)}), {nan_value, nan_value, 10}));
    // The refusal is the group's RX entry; the next group is still read.
    EXPECT_EQ(test::drain(s->traffic),
              (std::vector<Traffic>{tx(0, 2), {"RX", 3, 0, "Exception 02 Illegal Data Address", 0}, tx(10, 1),
                                    {"RX", 3, 10, R"(["0x000A"])", 1}}));
    // Every request carries the configured unit id.
    for (const auto& r : device.requests()) EXPECT_EQ(r.unit_id, 7);
}

TEST_F(FaultyDevice, ExceptionToAWriteNamesTheException) {
    const std::vector<std::pair<std::uint8_t, const char*>> cases{
        {2, "Write failed: Exception 02 Illegal Data Address: FC16 at 40101, 2 registers, unit 7"},
        {1, "Write failed: Exception 01 Illegal Function: FC16 at 40101, 2 registers, unit 7 — device may not "
            "support writes"},
        {11, "Write failed: Exception 0B Gateway Target Device Failed to Respond: FC16 at 40101, 2 registers, unit 7"},
        {0x42, "Write failed: Exception 42 Unknown exception: FC16 at 40101, 2 registers, unit 7"},
    };
    // Two registers: a one-register write refused with Illegal Function would be sent
    // again with function 6.
    const auto tag = make_tag(40101, modbus::RegisterType::Int32);
    for (auto [code, text] : cases) {
        device.script({Fault::exception(code)});
        EXPECT_EQ(write(tag, 5), text);
    }
    EXPECT_EQ(write(tag, 5), "");
    EXPECT_EQ(device.requests().back().words, (std::vector<std::uint16_t>{0, 5}));
}

struct Misbehaviour {
    const char* name;
    Fault fault;
    const char* write_error_start;
};

void PrintTo(const Misbehaviour& m, std::ostream* os) { *os << m.name; }

class MisbehavingDevice : public FaultyDevice, public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(MisbehavingDevice, FailsTheRequestItHitsAndTheNextIsAnsweredCorrectly) {
    device.script({GetParam().fault});
    EXPECT_TRUE(numbers_are(read({make_tag(3), make_tag(4)}), {nan_value, nan_value}));
    // The request, then the failure as its own RX entry naming it.
    const auto entries = s->traffic.take_all();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].outcome, modbus::TrafficOutcome::Request);
    EXPECT_EQ(entries[1].direction, modbus::TrafficDirection::RX);
    EXPECT_EQ(entries[1].outcome, modbus::TrafficOutcome::Error);
    EXPECT_EQ(entries[1].text, entries[1].data + ": FC3 at 3, 2 registers");
    expect_read_works(5);
    expect_read_works(6);

    device.script({GetParam().fault});
    const std::string error = write(make_tag(40201), 1);
    EXPECT_EQ(error.rfind(GetParam().write_error_start, 0), 0u) << error;
    EXPECT_EQ(write(make_tag(40201), 2), "");
    expect_read_works(7);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MisbehavingDevice,
    ::testing::Values(Misbehaviour{"WrongTransactionId", Fault::wrong_transaction(), "Write failed: mismatching headers: "},
                      Misbehaviour{"WrongFunctionCode", Fault::wrong_function(),
                                   "Write failed: mismatching function codes: 16 17"},
                      Misbehaviour{"Garbage", Fault::garbage(), "Write failed: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultyDevice, ShortAnswerFailsOnlyTheTagsItDoesNotCover) {
    device.script({Fault::short_answer(2)});
    EXPECT_TRUE(numbers_are(read({make_tag(20), make_tag(21, modbus::RegisterType::Float32), make_tag(21)}),
                            {20, nan_value, 21}));
    EXPECT_EQ(test::drain(s->traffic), (std::vector<Traffic>{tx(20, 3), {"RX", 3, 20, R"(["0x0014", "0x0015"])", 2}}));
}

// The words short of the request are a failure with a name: in the read's answer, in the
// traffic entry and among the errors counted.
TEST_F(FaultyDevice, ShortAnswerIsANamedFailure) {
    s->client->statistics(true);
    device.script({Fault::short_answer(1)});
    auto read = test::run_task(pool.executor(), s->client->read({make_tag(30), make_tag(31)}));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->failure);
    EXPECT_EQ(read->failure->text, "Answer has 1 register, 2 were asked");
    ASSERT_EQ(read->values.size(), 2u);
    EXPECT_EQ(modbus::to_number(read->values[0]), 30);
    EXPECT_TRUE(std::isnan(modbus::to_number(read->values[1])));
    const auto entries = s->traffic.take_all();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].outcome, modbus::TrafficOutcome::Error);
    EXPECT_EQ(entries[1].text, "Answer has 1 register, 2 were asked: FC3 at 30, 2 registers");
    const auto stats = s->client->statistics(false);
    EXPECT_EQ(stats.responses, 1u);
    EXPECT_EQ(stats.errors, 1u);
}

// An answer that comes after the limit is not-a-number for its own read, and neither
// taken as nor in the way of the answer to the next request: the late answer arrives
// while the next request is waiting for its own.
TEST_F(FaultyDevice, LateAnswerNeverDesynchronisesTheSession) {
    device.script({Fault::late(6000ms), Fault::late(1200ms)});
    const auto start = Clock::now();
    EXPECT_TRUE(numbers_are(read({make_tag(100)}), {nan_value}));
    const auto gave_up = Clock::now() - start;
    EXPECT_GE(gave_up, 4900ms);
    EXPECT_LT(gave_up, 5900ms);

    EXPECT_TRUE(numbers_are(read({make_tag(200)}), {200}));  // answered at about 6.2 s
    EXPECT_GE(Clock::now() - start, 6000ms) << "the late answer arrived during this read";
    expect_read_works(300);
    EXPECT_EQ(test::drain(s->traffic),
              (std::vector<Traffic>{tx(100, 1), {"RX", 3, 100, "No answer within 5000 ms", 0}, tx(200, 1),
                                    {"RX", 3, 200, R"(["0x00C8"])", 1}, tx(300, 1),
                                    {"RX", 3, 300, R"(["0x012C"])", 1}}));
}

TEST_F(FaultyDevice, UnansweredWriteTimesOutAndItsLateEchoIsDropped) {
    device.script({Fault::late(6000ms)});
    const auto start = Clock::now();
    auto tag = make_tag(40301);
    tag.name = "Setpoint";
    EXPECT_EQ(write(tag, 1), "Timeout: Write timeout for tag 'Setpoint'");
    EXPECT_GE(Clock::now() - start, 4900ms);
    // The echo arrives at about 6 s, while this read waits for its own answer.
    device.script({Fault::late(1500ms)});
    expect_read_works(8);
    EXPECT_GE(Clock::now() - start, 6000ms);
    expect_read_works(9);
}

// A fragment shorter than a header, sent instead of an answer, is never framed with the
// next answer: bytes that cannot begin a frame fail their read at once, and two bytes that
// might are dropped once their read has timed out. Either way the very next read works.
TEST_F(FaultyDevice, AGarbageFragmentShorterThanAHeaderCostsOnlyItsOwnRead) {
    device.script({Fault::garbage({'?', '?', '?'})});
    auto start = Clock::now();
    EXPECT_TRUE(numbers_are(read({make_tag(30)}), {nan_value}));
    EXPECT_LT(Clock::now() - start, 4s) << "not a frame start: no need to wait for the time-out";
    expect_read_works(31);

    device.script({Fault::garbage({'?', '?'})});
    start = Clock::now();
    EXPECT_TRUE(numbers_are(read({make_tag(32)}), {nan_value}));
    EXPECT_GE(Clock::now() - start, 4900ms);
    expect_read_works(33);
    expect_read_works(34);
    EXPECT_EQ(device.connections_accepted(), 1u);
}

TEST_F(FaultyDevice, ConnectionClosedByTheDeviceFailsReadsAndWritesAtOnceUntilTheBackOff) {
    device.script({Fault::close()});
    EXPECT_TRUE(numbers_are(read({make_tag(1)}), {nan_value}));
    ASSERT_TRUE(device.wait_for_open(0, 2s));
    EXPECT_TRUE(numbers_are(read({make_tag(1)}), {nan_value}));
    const std::string error = write(make_tag(40001), 1);
    EXPECT_EQ(error.rfind("Write failed: ", 0), 0u) << error;
    EXPECT_EQ(device.connections_accepted(), 1u) << "no reconnect before the first back-off (1 s)";
}

}  // namespace
}  // namespace qv
