// The RTU master's end of a serial line against a scripted device on a pseudo-terminal:
// the bytes it sends, the answers it takes, and the ones it must ignore (other units,
// bad CRCs, late answers), the silence it keeps before each request, and a line that
// goes away.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/request_codec.hpp"
#include "modbus/codec/rtu_frame.hpp"
#include "modbus/link/link_requests.hpp"
#include "modbus/serial/line_timing.hpp"
#include "modbus/serial/rtu_client_session.hpp"
#include "support/pseudo_terminal.hpp"

namespace qv::modbus {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;
using Clock = std::chrono::steady_clock;

// Drives RtuClientSession through a pseudo-terminal whose far end the test plays as the device.
// The fixture runs the io_context on a second thread, so read() and write() start a coroutine
// there and return a future, while the test thread takes the request off the line, writes a
// scripted reply and then collects the outcome. That order matters: a reply written before the
// request goes out counts as a late answer and is read away. describe() turns an outcome into
// text, so answers, exceptions, failures and timeouts compare alike.
Bytes bytes(const RtuAdu& a) { return Bytes(a.begin(), a.end()); }
Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Builds the whole frame a device would send for a read: {0x1234, 0xABCD} from unit 1 with
// function 3 becomes 01 03 04 12 34 AB CD plus two CRC bytes.
Bytes answer(std::uint8_t unit, std::uint8_t function, Words words) {
    ReadRegistersResponse r;
    r.words.assign(words.begin(), words.end());
    return bytes(encode_rtu(unit, reply_pdu(function, r)));
}
Bytes bad_crc(Bytes b) {
    b.back() ^= 0xFF;
    return b;
}

// Serves reads and writes alike because it names only the three outcomes they share; what is left
// must be the value itself, which a test can then take with std::get.
template <typename T>
std::string describe(const ClientOutcome<T>& o) {
    if (std::holds_alternative<TimedOut>(o)) return "timed out";
    if (auto* f = std::get_if<Failure>(&o)) return "failure: " + f->text;
    if (auto* c = std::get_if<ExceptionCode>(&o)) return "exception " + std::to_string(static_cast<int>(*c));
    return "answer";
}

// The session runs on its own thread; the test plays the device.
struct RtuSessionTest : ::testing::Test {
    test::PseudoTerminal device;
    asio::io_context io;
    // Keeps io.run() from returning while no coroutine is pending, as right after open() and
    // between two requests.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::unique_ptr<RtuClientSession> session;
    std::thread runner;

    void open(std::uint8_t unit = 1, std::uint32_t baud = 9600) {
        ASSERT_TRUE(device.ok());
        auto port = SerialPort::open({device.name(), baud}, io.get_executor());
        ASSERT_TRUE(port.ok()) << port.error();
        session = std::make_unique<RtuClientSession>(std::move(port).value(), unit);
        runner = std::thread([this] { io.run(); });
    }
    void TearDown() override {
        work.reset();
        if (runner.joinable()) {
            // stop() makes run() return even if a session operation is still pending. The join has
            // to come before the members are destroyed, because destroying a joinable std::thread
            // ends the process.
            io.stop();
            runner.join();
        }
    }

    std::future<ClientOutcome<Words>> read(std::uint16_t start, std::uint16_t qty, std::chrono::milliseconds limit = 2s,
                                           std::uint8_t function = 3) {
        return asio::co_spawn(
            io,
            [this, start, qty, limit, function]() -> Task<ClientOutcome<Words>> {
                co_return co_await read_registers(*session, function, start, qty, Clock::now() + limit);
            },
            asio::use_future);
    }
    std::future<ClientOutcome<Written>> write(std::uint16_t start, Words words, std::chrono::milliseconds limit = 2s) {
        return asio::co_spawn(
            io,
            [this, start, words, limit]() -> Task<ClientOutcome<Written>> {
                // Made first and awaited by name: README "g++ 12 and coroutines".
                auto writing = write_multiple(*session, start, words, Clock::now() + limit);
                co_return co_await std::move(writing);
            },
            asio::use_future);
    }
    // Reads the request the session sent (a read request is 8 bytes).
    Bytes request(std::size_t size = 8) { return device.read(2s, size); }
};

struct AnswerCase {
    const char* what;
    Bytes reply;          // what the device sends back, in one write
    std::string outcome;  // describe() of the result
    Words words = {};
    std::size_t ignored = 0;
};

TEST_F(RtuSessionTest, TakesTheFirstGoodAnswerFromItsUnitAndIgnoresTheRest) {
    open();
    const Bytes good = answer(1, 3, {0x1234, 0xABCD});
    // Each row answers the same request for 2 words with function 3. Function 4 from our own unit
    // ends the request as a failure, while a frame from another unit or with a bad CRC only raises
    // the count and the wait goes on. The 40 bytes of noise count once, as one stretch.
    const AnswerCase cases[] = {
        {"the answer", good, "answer", {0x1234, 0xABCD}},
        {"another unit's frame first", join(answer(7, 3, {1, 2}), good), "answer", {0x1234, 0xABCD}, 1},
        {"an exception", bytes(encode_rtu(1, reply_pdu(3, ExceptionCode::IllegalDataAddress))), "exception 2"},
        {"our unit answering another function", answer(1, 4, {1, 2}), "failure: mismatching function codes: 3 4"},
        {"a short answer is the caller's to judge", answer(1, 3, {9}), "answer", {9}},
        {"only another unit's frame", answer(2, 3, {1, 2}), "timed out", {}, 1},
        {"only a bad CRC", bad_crc(good), "timed out", {}, 1},
        {"noise", Bytes(40, 0x55), "timed out", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One session serves all the rows and its count runs on, so each row checks the
        // difference.
        const std::size_t ignored_before = session->ignored_frames();
        auto result = read(0x10, 2, 300ms);
        EXPECT_EQ(request(), bytes(encode_rtu(1, read_request_pdu(3, 0x10, 2))));
        device.write(c.reply);
        auto outcome = result.get();
        EXPECT_EQ(describe(outcome), c.outcome);
        if (auto* w = std::get_if<Words>(&outcome)) {
            EXPECT_EQ(*w, c.words);
        }
        EXPECT_EQ(session->ignored_frames() - ignored_before, c.ignored);
    }
}

TEST_F(RtuSessionTest, AGoodAnswerAfterABadOneIsTakenOnceTheLineWasSilent) {
    open();
    auto result = read(0, 1);
    EXPECT_EQ(request().size(), 8u);
    device.write(bad_crc(answer(1, 3, {1})));
    // Without this pause the good frame would run on from the bad one and be dropped with it. The
    // silence shrinks as the baud rate grows: 32 ms at 1200 baud is about 4 ms at 9600.
    std::this_thread::sleep_for(30ms);  // far beyond 3.5 characters at 9600 baud
    device.write(answer(1, 3, {0x0102}));
    auto outcome = result.get();
    ASSERT_EQ(describe(outcome), "answer");
    EXPECT_EQ(std::get<Words>(outcome), Words{0x0102});
    EXPECT_EQ(session->ignored_frames(), 1u);
}

TEST_F(RtuSessionTest, AnAnswerInPiecesIsOneAnswer) {
    open();
    auto result = read(0, 3);
    EXPECT_EQ(request().size(), 8u);
    const Bytes good = answer(1, 3, {1, 2, 3});
    for (std::uint8_t b : good) device.write({b});
    auto outcome = result.get();
    ASSERT_EQ(describe(outcome), "answer");
    EXPECT_EQ(std::get<Words>(outcome), (Words{1, 2, 3}));
}

TEST_F(RtuSessionTest, ALateAnswerIsReadAwayBeforeTheNextRequest) {
    open();
    // The answer to a request given up on arrives before the next request is sent.
    device.write(answer(1, 3, {0xDEAD}));
    // Lets the stale bytes reach the session's end first. They have the right unit, function,
    // length and CRC, so only reading them away keeps 0xDEAD from being taken for this answer.
    std::this_thread::sleep_for(20ms);
    auto result = read(0, 1);
    EXPECT_EQ(request(), bytes(encode_rtu(1, read_request_pdu(3, 0, 1))));
    device.write(answer(1, 3, {0x0001}));
    auto outcome = result.get();
    ASSERT_EQ(describe(outcome), "answer");
    EXPECT_EQ(std::get<Words>(outcome), Words{0x0001});
}

TEST_F(RtuSessionTest, KeepsThreeAndAHalfCharactersOfSilenceBeforeEachRequest) {
    open(1, 1200);  // 32 ms of silence at 1200 8N1
    const auto silence = inter_frame_silence({"", 1200});
    auto first = read(0, 1);
    EXPECT_EQ(request().size(), 8u);
    device.write(answer(1, 3, {1}));
    // Taken once the reply is written, so the time until the second request has come in must
    // include the whole silence.
    const auto answered = Clock::now();
    ASSERT_EQ(describe(first.get()), "answer");
    auto second = read(0, 1);
    EXPECT_EQ(request().size(), 8u);
    EXPECT_GE(Clock::now() - answered, silence);
    device.write(answer(1, 3, {2}));
    EXPECT_EQ(describe(second.get()), "answer");
}

TEST_F(RtuSessionTest, WritesAreConfirmedByTheirEcho) {
    open();
    auto ok = write(10, {0x3FC0, 0x0000});
    EXPECT_EQ(request(13), bytes(encode_rtu(1, write_multiple_registers_pdu(10, std::vector<std::uint16_t>{0x3FC0, 0x0000}))));
    device.write(bytes(encode_rtu(1, reply_pdu(16, WriteMultipleRegistersResponse{10, 2}))));
    EXPECT_EQ(describe(ok.get()), "answer");

    // A well-formed confirmation of another start is a failure, not a frame to ignore: unit and
    // function are right, but 11 is not the 10 that was written.
    auto wrong = write(10, {1, 2});
    EXPECT_EQ(request(13).size(), 13u);
    device.write(bytes(encode_rtu(1, reply_pdu(16, WriteMultipleRegistersResponse{11, 2}))));
    EXPECT_EQ(describe(wrong.get()),
              "failure: mismatching write response: expected start 10 quantity 2, received start 11 quantity 2");

    auto refused = write(10, {1});
    EXPECT_EQ(request(11).size(), 11u);
    device.write(bytes(encode_rtu(1, reply_pdu(16, ExceptionCode::IllegalDataAddress))));
    EXPECT_EQ(describe(refused.get()), "exception 2");
}

TEST_F(RtuSessionTest, TheBroadcastUnitIsWrittenWithoutWaitingAndNeverRead) {
    open(0);
    const auto started = Clock::now();
    // The outcome is collected before the test reads a byte off the line, and the 1 s bound lies
    // below the default limit of 2 s, so a session that waited for a reply would miss it.
    auto w = write(5, {7});
    EXPECT_EQ(describe(w.get()), "answer");
    EXPECT_LT(Clock::now() - started, 1s) << "nobody answers a broadcast: nothing to wait for";
    EXPECT_EQ(request(11), bytes(encode_rtu(0, write_multiple_registers_pdu(5, std::vector<std::uint16_t>{7}))));

    EXPECT_EQ(describe(read(0, 1).get()), "failure: Unit id 0 is the broadcast address: no device answers a read");
    EXPECT_TRUE(device.read(100ms).empty());
}

TEST_F(RtuSessionTest, ALineThatWentAwayFailsWithTheSystemsReason) {
    open();
    device.hang_up();
    EXPECT_EQ(describe(read(0, 1).get()), "failure: Input/output error");
}

}  // namespace
}  // namespace qv::modbus
