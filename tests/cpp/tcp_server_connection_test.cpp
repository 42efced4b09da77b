#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "modbus/tcp/tcp_server_connection.hpp"
#include "support/loopback.hpp"
#include "support/modbus_frames.hpp"

namespace qv::modbus {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::hex;

// A connection served on a worker pool, with a handler that answers from a
// made-up table (register n holds n) and records what reached it.
class ServeConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        auto far = std::move(pair_.far);
        port_ = far.local_endpoint().port();
        served_ = asio::co_spawn(pool_.executor(), serve_connection(std::move(far), every_unit([this](const Request& r) {
                                     return handle(r);
                                 })),
                                 asio::use_future);
    }

    Reply handle(const Request& r) {
        {
            std::lock_guard lk(m_);
            seen_.push_back(test::show(r));
        }
        if (auto* read = std::get_if<ReadHoldingRegisters>(&r)) {
            ReadRegistersResponse out;
            for (std::uint16_t i = 0; i < read->quantity; ++i) out.words.push_back(static_cast<std::uint16_t>(read->start + i));
            return out;
        }
        if (auto* w = std::get_if<WriteSingleRegister>(&r)) return WriteSingleRegisterResponse{w->address, w->value};
        if (auto* w = std::get_if<WriteMultipleRegisters>(&r))
            return WriteMultipleRegistersResponse{w->start, static_cast<std::uint16_t>(w->words.size())};
        if (std::holds_alternative<ReadInputRegisters>(r)) return ExceptionCode::IllegalDataAddress;
        return ExceptionCode::IllegalFunction;
    }

    template <typename T>
    T run(Task<T> task) {
        auto f = asio::co_spawn(pool_.executor(), std::move(task), asio::use_future);
        if (!test::finishes(f)) throw std::runtime_error("test step timed out");
        return f.get();
    }

    void send(const Bytes& bytes) { asio::write(pair_.near, asio::buffer(bytes)); }

    // The connection's own account of why it ended.
    Result<void> outcome() {
        if (!test::finishes(served_, 3s)) return Err{"still serving"};
        return served_.get();
    }

    std::vector<std::string> seen() {
        std::lock_guard lk(m_);
        return seen_;
    }

    WorkerPool pool_{4};
    test::SocketPair pair_ = test::loopback_pair(pool_.executor());
    std::uint16_t port_ = 0;  // the served end's
    std::future<Result<void>> served_;
    std::mutex m_;
    std::vector<std::string> seen_;
};

TEST_F(ServeConnectionTest, FramesArrivingTogetherAreAllAnsweredInOrderWithTheirIds) {
    send(hex("0101 0000 0006 11 03 0010 0002"          // read holding 16 x2
             "0102 0000 0006 22 06 0005 04D2"          // write single
             "0103 0000 000B 33 10 0001 0002 04 000A 0102"  // write multiple
             "0104 0000 0006 44 04 0000 0001"          // read input: the handler refuses it
             "0105 0000 0006 55 01 0000 0008"          // read coils: the handler refuses it
             "0106 0000 0006 66 03 0000 0000"));       // read of none: the codec answers
    const Bytes expected = hex(
        "0101 0000 0007 11 03 04 0010 0011"
        "0102 0000 0006 22 06 0005 04D2"
        "0103 0000 0006 33 10 0001 0002"
        "0104 0000 0003 44 84 02"
        "0105 0000 0003 55 81 01"
        "0106 0000 0003 66 83 03");
    EXPECT_EQ(run(test::read_exactly(pair_.near, expected.size(), 2s)), expected);
    EXPECT_EQ(seen(), (std::vector<std::string>{"read holding 16 x2", "write single 5 = 1234", "write multiple 1 [10, 258]",
                                                "read input 0 x1", "read coils 0 x8"}));

    pair_.near.shutdown(asio::ip::tcp::socket::shutdown_send);
    auto end = outcome();
    EXPECT_TRUE(end.ok()) << end.error();
}

// Each part is read by the connection before the next is sent. The next frame's answer
// comes right after the first's: the parts gave no answer of their own.
TEST_F(ServeConnectionTest, AFrameSplitAcrossSegmentsIsServedOnceWhole) {
    const Bytes frame = hex("0007 0000 0006 01 03 0002 0001");
    send({frame.begin(), frame.begin() + 3});
    ASSERT_TRUE(test::wait_all_read(port_));
    send({frame.begin() + 3, frame.begin() + 9});
    ASSERT_TRUE(test::wait_all_read(port_));
    EXPECT_TRUE(seen().empty());
    send({frame.begin() + 9, frame.end()});
    EXPECT_EQ(run(test::read_exactly(pair_.near, 11, 2s)), hex("0007 0000 0005 01 03 02 0002"));
    send(hex("0008 0000 0006 01 03 0004 0001"));
    EXPECT_EQ(run(test::read_exactly(pair_.near, 11, 2s)), hex("0008 0000 0005 01 03 02 0004"));
    EXPECT_EQ(seen(), (std::vector<std::string>{"read holding 2 x1", "read holding 4 x1"}));
}

TEST_F(ServeConnectionTest, ABurstLargerThanTheBuffersIsAnsweredCompletely) {
    // 1000 reads of 125 registers: requests span many reads, replies many writes.
    constexpr int count = 1000;
    Bytes burst;
    for (int i = 0; i < count; ++i) {
        const Bytes f = hex("0000 0000 0006 01 03 0000 007D");
        burst.insert(burst.end(), f.begin(), f.end());
        burst[burst.size() - 12] = static_cast<std::uint8_t>(i >> 8);
        burst[burst.size() - 11] = static_cast<std::uint8_t>(i);
        burst[burst.size() - 4] = static_cast<std::uint8_t>(i % 200);  // start address
    }
    constexpr std::size_t reply_size = 7 + 2 + 250;
    auto reader = asio::co_spawn(pool_.executor(), test::read_exactly(pair_.near, count * reply_size, 4s), asio::use_future);
    send(burst);
    ASSERT_TRUE(test::finishes(reader));
    const Bytes replies = reader.get();
    ASSERT_EQ(replies.size(), count * reply_size);
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* r = replies.data() + i * reply_size;
        ASSERT_EQ(r[0] << 8 | r[1], i);
        ASSERT_EQ(r[8], 250);
        ASSERT_EQ(r[9] << 8 | r[10], (i % 200) << 8) << "first word of reply " << i;
    }
}

TEST_F(ServeConnectionTest, APeerClosingInsideAFrameEndsWithAnError) {
    send(hex("0001 0000 0006 01"));
    pair_.near.shutdown(asio::ip::tcp::socket::shutdown_send);
    auto end = outcome();
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error(), "Connection closed in the middle of a frame (7 bytes received)");
}

TEST_F(ServeConnectionTest, GoodFramesBeforeABadOneAreAnsweredAndTheBadOneIsNot) {
    send(hex("0001 0000 0006 01 06 0001 0002  0002 0001 0006 01 06 0001 0002"));
    auto got = run(test::read_until_closed(pair_.near, 2s));
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, hex("0001 0000 0006 01 06 0001 0002"));
    auto end = outcome();
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error(), "Invalid request frame: protocol identifier 1 is not 0");
}

struct Malformed {
    const char* name;
    const char* frame;
    const char* reason;
};

// Each ends the connection without one reply byte, before the handler sees anything.
// Several send less than their length field announces: they must not be waited for.
const Malformed malformed[] = {
    {"protocol id not 0", "0001 0001 0006 01 03 0000 0001", "protocol identifier 1 is not 0"},
    {"protocol id seen early", "0001 8000", "protocol identifier 32768 is not 0"},
    {"length 0", "0001 0000 0000 01", "length field 0 outside 2..254"},
    {"length 1", "0001 0000 0001 01", "length field 1 outside 2..254"},
    {"length beyond a PDU", "0001 0000 00FF 01", "length field 255 outside 2..254"},
    {"truncated read", "0001 0000 0004 01 03 00 00", "truncated PDU for function 3: 3 bytes, 5 needed"},
    {"truncated write single", "0001 0000 0003 01 06 00", "truncated PDU for function 6: 2 bytes, 5 needed"},
    {"oversized read", "0001 0000 0007 01 03 0000 0001 00", "oversized PDU for function 3: 6 bytes, 5 expected"},
    {"truncated write multiple header", "0001 0000 0005 01 10 0000 00",
     "truncated PDU for function 16: 4 bytes, 6 needed"},
    {"write multiple data shorter than byte count", "0001 0000 000A 01 10 0000 0002 04 000A 01",
     "truncated PDU for function 16: 9 bytes, 10 needed"},
    {"truncated coil read", "0001 0000 0004 01 01 0000", "truncated PDU for function 1: 3 bytes, 5 needed"},
    {"read file record byte count", "0001 0000 0006 01 14 03 0600 04", "byte count 3 is not a whole number of file sub-requests"},
};

// Whole frames whose values break the protocol's rules are answered with exception 03
// without reaching the handler, as libmodbus's server answers them, and the connection
// goes on.
const std::pair<const char*, const char*> bad_values[] = {
    {"write multiple byte count vs quantity", "0001 0000 000A 01 10 0000 0002 03 000A 01"},
    {"write multiple byte count 2 for 2 registers", "0001 0000 0009 01 10 0000 0002 02 000A"},
    {"write coils byte count vs quantity", "0001 0000 0008 01 0F 0013 000A 01 CD"},
    {"write coils byte count 2 for 8 coils", "0001 0000 0009 01 0F 0000 0008 02 FF 00"},
    {"read/write byte count vs write quantity", "0001 0000 000F 01 17 0003 0006 000E 0003 04 00FF 00FF"},
    {"single coil value", "0001 0000 0006 01 05 00AC 1234"},
    {"single coil value 0x00FF", "0001 0000 0006 01 05 00AC 00FF"},
};

TEST_F(ServeConnectionTest, WholeFramesWithBadValuesGetException03AndTheConnectionGoesOn) {
    for (const auto& [name, frame] : bad_values) {
        SCOPED_TRACE(name);
        const Bytes request = hex(frame);
        send(request);
        const Bytes expected = {request[0], request[1], 0x00, 0x00, 0x00, 0x03, request[6],
                                static_cast<std::uint8_t>(request[7] | 0x80), 0x03};
        EXPECT_EQ(run(test::read_exactly(pair_.near, expected.size(), 2s)), expected);
    }
    send(hex("0001 0000 0006 01 03 0004 0001"));
    EXPECT_EQ(run(test::read_exactly(pair_.near, 11, 2s)), hex("0001 0000 0005 01 03 02 0004"));
    EXPECT_EQ(seen(), std::vector<std::string>{"read holding 4 x1"});
}

TEST(ServeConnectionMalformed, EveryMalformedFrameEndsTheConnectionWithoutAReply) {
    WorkerPool pool(4);
    for (const auto& c : malformed) {
        SCOPED_TRACE(c.name);
        auto pair = test::loopback_pair(pool.executor());
        std::atomic<int> handled{0};
        auto served = asio::co_spawn(pool.executor(), serve_connection(std::move(pair.far), every_unit([&](const Request&) -> Reply {
                                         ++handled;
                                         return ExceptionCode::IllegalFunction;
                                     })),
                                     asio::use_future);
        asio::write(pair.near, asio::buffer(hex(c.frame)));

        auto got = asio::co_spawn(pool.executor(), test::read_until_closed(pair.near, 2s), asio::use_future);
        ASSERT_TRUE(test::finishes(got));
        const auto received = got.get();
        EXPECT_TRUE(received.closed);
        EXPECT_TRUE(received.bytes.empty()) << received.bytes.size() << " reply bytes";
        ASSERT_TRUE(test::finishes(served));
        auto end = served.get();
        ASSERT_FALSE(end.ok());
        EXPECT_EQ(end.error(), std::string("Invalid request frame: ") + c.reason);
        EXPECT_EQ(handled, 0);
    }
}

}  // namespace
}  // namespace qv::modbus
