/*
 * A real TcpClientSession talks over loopback TCP to a device played by the test. Mostly two
 * coroutines run side by side: the master's, on the session's strand, makes requests and turns the
 * outcomes into text with describe(), while the device's, on the pool, reads whole request frames
 * and sends back bytes built by hand from the request's transaction id. play() starts both and
 * waits for both, within a limit. Tables of cases get a new connection per row, except for the
 * fault device, where one connection must survive them all.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "modbus/link/io_error.hpp"
#include "modbus/link/link_requests.hpp"
#include "modbus/tcp/tcp_client_session.hpp"
#include "support/fault_device.hpp"
#include "support/loopback.hpp"
#include "support/modbus_frames.hpp"

namespace qv::modbus {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::Bytes;
using test::hex;
using Words = std::vector<std::uint16_t>;

constexpr std::uint8_t unit = 7;

// The id is the frame's first two bytes, high byte first. The frame must hold at least those two,
// so an empty result of FakeDevice::request() may not be passed in.
std::uint16_t tid_of(const Bytes& frame) { return static_cast<std::uint16_t>(frame[0] << 8 | frame[1]); }

// An answer to `request` carrying `pdu`, built by hand rather than by the codec.
Bytes answer(const Bytes& request, const char* pdu, std::optional<std::uint16_t> tid = {}, std::uint8_t unit_id = unit,
             std::uint16_t protocol = 0) {
    const Bytes body = hex(pdu);
    // The id comes from the request unless one is given. The request is read in either case,
    // because value_or() evaluates its argument first, so it must be a real frame.
    const std::uint16_t t = tid.value_or(tid_of(request));
    // The length covers the unit id and the PDU: for "03 02 006F" it is 1 + 4 = 5.
    const auto len = static_cast<std::uint16_t>(body.size() + 1);
    Bytes out;
    out.reserve(7 + body.size());
    for (std::uint16_t field : {t, protocol, len}) {
        out.push_back(static_cast<std::uint8_t>(field >> 8));
        out.push_back(static_cast<std::uint8_t>(field));
    }
    out.push_back(unit_id);
    for (std::uint8_t b : body) out.push_back(b);
    return out;
}

// The device end of the connection, scripted by each test.
class FakeDevice {
public:
    explicit FakeDevice(asio::ip::tcp::socket s) : socket_(std::move(s)) {}

    // The next whole request frame; empty if none comes within the limit.
    Task<Bytes> request(std::chrono::milliseconds limit = 2s) {
        // These two flags find a request sent in pieces: with nothing left over at the start, a
        // frame that is not whole after the first read came in more than one. With leftover bytes
        // that cannot be told, so split_seen stays as it was.
        const bool started_empty = pending_.empty();
        bool first_read = true;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Six bytes are needed before the length in bytes 4 and 5 can be read. A register read
            // has length 6, so its frame is 12 bytes.
            if (pending_.size() >= 6) {
                const std::size_t size = 6 + (pending_[4] << 8 | pending_[5]);
                if (pending_.size() >= size) {
                    Bytes frame(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
                    // Bytes behind the frame stay in pending_ for the next call.
                    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
                    co_return frame;
                }
            }
            if (started_empty && !first_read) split_seen = true;
            first_read = false;
            std::uint8_t buf[1024];
            // The timer is made anew in each turn but for the same point in time, so a request
            // that trickles in cannot stretch the limit.
            asio::steady_timer timer(socket_.get_executor(), deadline);
            // Made first and awaited by name: README "g++ 12 and coroutines".
            auto either = socket_.async_read_some(asio::buffer(buf), use_tuple) || timer.async_wait(use_tuple);
            auto r = co_await std::move(either);
            // Index 1 means that the timer finished first. A read error below also gives an empty
            // frame, so to a script a closed connection looks like silence.
            if (r.index() == 1) co_return Bytes{};
            auto [ec, n] = std::get<0>(r);
            if (ec) co_return Bytes{};
            pending_.insert(pending_.end(), buf, buf + n);
        }
    }

    // Not a coroutine but Asio's own operation, with the bytes kept here until the next
    // send: the scripts await it with a built answer inside the co_await, which a coroutine
    // taking the bytes by value would not allow (README "g++ 12 and coroutines").
    auto send(Bytes bytes) {
        // There is one buffer for all sends, so a send must have finished before the next one is
        // started.
        outgoing_ = std::move(bytes);
        return asio::async_write(socket_, asio::buffer(outgoing_), use_tuple);
    }

    void close() { socket_.close(); }
    asio::ip::tcp::socket& socket() { return socket_; }

    bool split_seen = false;  // a request came in more than one segment

private:
    asio::ip::tcp::socket socket_;
    Bytes pending_;
    Bytes outgoing_;  // what the running send() writes
};


// Runs the master's script (on the session's strand) and the device's script side by
// side, both bounded. The scripts are held here until both end: a coroutine lambda's
// captures live in its closure.
void play(WorkerPool& pool, const asio::any_io_executor& strand, const std::function<Task<void>()>& master,
          const std::function<Task<void>()>& device) {
    // Both are started before either is waited for, because each script depends on what the other
    // sends.
    auto m = asio::co_spawn(strand, master(), asio::use_future);
    auto d = asio::co_spawn(pool.executor(), device(), asio::use_future);
    // A script that hangs fails the test here. The assertion leaves play() only; the calling test
    // goes on after it.
    ASSERT_TRUE(test::finishes(m, 6s));
    ASSERT_TRUE(test::finishes(d, 6s));
    // get() rethrows what a script threw, which would otherwise be lost in the future.
    m.get();
    d.get();
}

class ClientSessionTest : public testing::Test {
protected:
    ClientSessionTest()
        // The session's end on a strand of the pool, as a master session holds it: its
        // requests are awaited on that strand.
        : pair_(test::loopback_pair(strand_, pool_.executor())), session_(std::move(pair_.near), unit),
          device_(std::move(pair_.far)) {}

    // The namespace is spelled out because this member hides the free function of the same name.
    void play(const std::function<Task<void>()>& master, const std::function<Task<void>()>& device) {
        modbus::play(pool_, strand_, master, device);
    }

    // The deadline is a point in time, fixed when this is called and not when the request goes
    // out.
    static TcpClientSession::Deadline in(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

    Task<ClientOutcome<Words>> read(std::uint16_t start = 0x10, std::uint16_t qty = 1, std::chrono::milliseconds limit = 2s) {
        co_return co_await read_registers(session_, 3, start, qty, in(limit));
    }

    // The order of these members matters: the constructor needs the pool and the strand to make
    // the pair, then moves one socket into session_ and the other into device_. Destruction runs
    // backwards, so the sockets are gone before the pool.
    WorkerPool pool_{4};
    asio::any_io_executor strand_ = asio::make_strand(pool_.executor());
    test::SocketPair pair_;
    TcpClientSession session_;
    FakeDevice device_;
};

// Turns an outcome into a short text, so that one comparison checks both its kind and its content
// and a failed one prints what really came.
template <typename T>
std::string describe(const ClientOutcome<T>& o) {
    if (std::holds_alternative<TimedOut>(o)) return "timed out";
    if (auto* f = std::get_if<Failure>(&o)) return "failure: " + f->text;
    if (auto* e = std::get_if<ExceptionCode>(&o)) return "exception " + std::to_string(int(*e));
    // The choice is made at compile time, because std::get<Words> would not compile for an outcome
    // that has no Words in it. All other successes read "written".
    if constexpr (std::is_same_v<T, Words>) {
        std::string s = "words";
        for (auto w : std::get<Words>(o)) s += " " + std::to_string(w);
        return s;
    } else {
        return "written";
    }
}

TEST_F(ClientSessionTest, RequestsAreSentWholeWithFreshTransactionIdsAndAnswersDecoded) {
    std::vector<std::uint16_t> tids;
    play(
        [&]() -> Task<void> {
            {
                auto o = co_await read_registers(session_, 3, 0x10, 3, in(2s));
                EXPECT_EQ(describe(o), "words 1 2 3");
            }
            {
                // Made first and awaited by name: README "g++ 12 and coroutines".
                auto writing = write_multiple(session_, 5, Words{0x3FC0, 0x0000}, in(2s));
                auto o = co_await std::move(writing);
                EXPECT_EQ(describe(o), "written");
            }
            {
                auto o = co_await read_registers(session_, 4, 0, 2, in(2s));
                // Two registers were asked for and one came, FFFF or 65535. The session passes the
                // short list on and leaves the count to its caller.
                EXPECT_EQ(describe(o), "words 65535");  // a short answer
            }
        },
        [&]() -> Task<void> {
            Bytes r = co_await device_.request();
            // The comparison starts behind the transaction id, which the session is free to
            // choose. The length 6 is unit, function, start and quantity: 1 + 1 + 2 + 2.
            EXPECT_EQ(Bytes(r.begin() + 2, r.end()), hex("0000 0006 07 03 0010 0003"));
            tids.push_back(tid_of(r));
            co_await device_.send(answer(r, "03 06 0001 0002 0003"));

            r = co_await device_.request();
            // Length 0B is 11: unit and function, 2 bytes each for start and quantity, the byte
            // count 04 and the 4 bytes of the two words.
            EXPECT_EQ(Bytes(r.begin() + 2, r.end()), hex("0000 000B 07 10 0005 0002 04 3FC0 0000"));
            tids.push_back(tid_of(r));
            // The answer to function 16 repeats start and quantity but not the words.
            co_await device_.send(answer(r, "10 0005 0002"));

            r = co_await device_.request();
            EXPECT_EQ(Bytes(r.begin() + 2, r.end()), hex("0000 0006 07 04 0000 0002"));
            tids.push_back(tid_of(r));
            co_await device_.send(answer(r, "04 02 FFFF"));
        });
    // This must be an assertion, as the lines below index the list, which is shorter if the
    // device's script ended early.
    ASSERT_EQ(tids.size(), 3u);
    EXPECT_NE(tids[0], tids[1]);
    EXPECT_NE(tids[1], tids[2]);
    EXPECT_NE(tids[0], tids[2]);
    // Each request reached the device in a single read, so header and body were not sent apart.
    EXPECT_FALSE(device_.split_seen);
}

TEST_F(ClientSessionTest, ExceptionResponsesComeBackAsTheirCode) {
    play(
        [&]() -> Task<void> {
            { auto o = co_await read(); EXPECT_EQ(describe(o), "exception 2"); }
            {
                // Made first and awaited by name: README "g++ 12 and coroutines".
                auto writing = write_multiple(session_, 0, Words{1}, in(2s));
                auto o = co_await std::move(writing);
                EXPECT_EQ(describe(o), "exception 6");
            }
            { auto o = co_await read_registers(session_, 4, 0, 1, in(2s)); EXPECT_EQ(describe(o), "exception 238"); }
            { auto o = co_await read(); EXPECT_EQ(describe(o), "words 9"); }  // the session carries on
        },
        [&]() -> Task<void> {
            // An exception answer carries the function with 0x80 added: 83 for 3, 90 for 16, 84
            // for 4. Code EE is no standard one, yet it comes through as its number, 238.
            co_await device_.send(answer(co_await device_.request(), "83 02"));
            co_await device_.send(answer(co_await device_.request(), "90 06"));
            co_await device_.send(answer(co_await device_.request(), "84 EE"));
            co_await device_.send(answer(co_await device_.request(), "03 02 0009"));
        });
}

// A reply to a request that timed out arrives later; the request after it must get
// its own answer. The cases differ in when the late reply lands.
struct LateCase {
    const char* name;
    std::function<Task<void>(FakeDevice&)> device;
    // Zero lets the next request follow the time-out directly; a longer pause gives the late reply
    // time to arrive first.
    std::chrono::milliseconds master_pause;  // between the time-out and the next request
};

const LateCase late_cases[] = {
    {"late reply already waiting when the next request goes out",
     [](FakeDevice& d) -> Task<void> {
         Bytes r1 = co_await d.request();
         // The first request gives up after 150 ms, this reply goes out at about 300 ms and the
         // next request at about 550 ms, so the reply is already waiting by then.
         co_await test::sleep_for(300ms);
         co_await d.send(answer(r1, "03 02 006F"));
         Bytes r2 = co_await d.request();
         co_await d.send(answer(r2, "03 02 00DE"));
     },
     400ms},
    {"late reply between the next request and its answer",
     [](FakeDevice& d) -> Task<void> {
         Bytes r1 = co_await d.request();
         // The second request cannot come before the first has timed out, so waiting for it makes
         // the reply to r1 late without any sleep.
         Bytes r2 = co_await d.request();
         co_await d.send(answer(r1, "03 02 006F"));
         // The pause makes it likely that the two answers arrive in separate reads; the next case
         // sends them together.
         co_await test::sleep_for(50ms);
         co_await d.send(answer(r2, "03 02 00DE"));
     },
     0ms},
    {"late reply and the next answer in one segment",
     [](FakeDevice& d) -> Task<void> {
         Bytes r1 = co_await d.request();
         Bytes r2 = co_await d.request();
         Bytes both = answer(r1, "03 02 006F");
         Bytes second = answer(r2, "03 02 00DE");
         both.insert(both.end(), second.begin(), second.end());
         co_await d.send(both);
     },
     0ms},
    {"late reply straddling the time-out",
     [](FakeDevice& d) -> Task<void> {
         Bytes r1 = co_await d.request();
         Bytes late = answer(r1, "03 02 006F");
         // These 5 bytes are the id, the protocol and the first half of the length. They arrive
         // while the first request still waits, and the other 6 come once the second is under way.
         co_await d.send(Bytes(late.begin(), late.begin() + 5));
         Bytes r2 = co_await d.request();
         co_await d.send(Bytes(late.begin() + 5, late.end()));
         co_await test::sleep_for(30ms);
         co_await d.send(answer(r2, "03 02 00DE"));
     },
     50ms},
};

TEST(ClientSessionLateAnswer, ALateReplyIsDiscardedAndTheNextRequestGetsItsOwn) {
    WorkerPool pool(4);
    for (const auto& c : late_cases) {
        SCOPED_TRACE(c.name);
        const asio::any_io_executor strand = asio::make_strand(pool.executor());
        auto pair = test::loopback_pair(strand, pool.executor());
        // Each case has its own connection and session, so no given-up id or leftover byte passes
        // from one case to the next.
        TcpClientSession session(std::move(pair.near), unit);
        FakeDevice device(std::move(pair.far));
        play(
            pool, strand,
            [&]() -> Task<void> {
                auto first = co_await read_registers(session, 3, 0, 1, std::chrono::steady_clock::now() + 150ms);
                EXPECT_EQ(describe(first), "timed out");
                co_await test::sleep_for(c.master_pause);
                auto second = co_await read_registers(session, 3, 0, 1, std::chrono::steady_clock::now() + 2s);
                EXPECT_EQ(describe(second), "words 222");
                // The device sends nothing for the third request. Had a late reply or part of one
                // been left behind, it would show here as words or a failure instead of a
                // time-out.
                auto third = co_await read_registers(session, 3, 0, 1, std::chrono::steady_clock::now() + 300ms);
                EXPECT_EQ(describe(third), "timed out");  // nothing stale is left to be taken for it
            },
            [&]() { return c.device(device); });
    }
}

// The deadline's timer outlives single requests: a request with a nearer deadline than
// the one the timer waits for must still end at its own, and no earlier request's deadline
// may cut a later request short.
TEST_F(ClientSessionTest, EachRequestEndsByItsOwnDeadline) {
    struct Step {
        std::chrono::milliseconds limit;
        bool answered;
    };
    // The order is the point: 4 s and then 150 ms needs the timer to be brought forward, 150 ms
    // and then 4 s needs it moved back, and 300 ms followed by 100 ms shortens it right after a
    // time-out.
    const Step steps[] = {{4s, true}, {150ms, false}, {4s, true}, {300ms, false}, {100ms, false}, {4s, true}};
    play(
        [&]() -> Task<void> {
            for (const Step& step : steps) {
                const auto start = std::chrono::steady_clock::now();
                auto o = co_await read(0, 1, step.limit);
                const auto took = std::chrono::steady_clock::now() - start;
                if (step.answered) {
                    EXPECT_EQ(describe(o), "words 222");
                } else {
                    EXPECT_EQ(describe(o), "timed out");
                    // The clock was read before the deadline was computed, so a request that ends
                    // by its own deadline cannot measure less than its limit.
                    EXPECT_GE(took, step.limit);
                    // The slack of 1 s forgives a slow machine but not the wrong deadline: waiting
                    // for the 4 s of the step before would take far longer than 1.15 s.
                    EXPECT_LT(took, step.limit + 1s) << "waited for another request's deadline";
                }
            }
        },
        [&]() -> Task<void> {
            for (const Step& step : steps) {
                // The request is read even when it gets no answer, so that the device stays in
                // step with the master's list.
                Bytes r = co_await device_.request(5s);
                if (step.answered) co_await device_.send(answer(r, "03 02 00DE"));
            }
        });
}

TEST_F(ClientSessionTest, RepliesToSeveralTimedOutRequestsAreAllDiscarded) {
    play(
        [&]() -> Task<void> {
            // Three ids are given up on in a row before any reply arrives, so the session has to
            // remember more than the latest one.
            for (int i = 0; i < 3; ++i) { auto o = co_await read(0, 1, 100ms); EXPECT_EQ(describe(o), "timed out"); }
            { auto o = co_await read(0, 1, 2s); EXPECT_EQ(describe(o), "words 4"); }
        },
        [&]() -> Task<void> {
            std::vector<Bytes> late;
            for (int i = 0; i < 3; ++i) late.push_back(co_await device_.request());
            // This request is sent only after the third time-out, so all the replies below reach a
            // session that is waiting for the fourth. Their words differ, 1 to 4, and a wrong
            // match would name itself.
            Bytes fourth = co_await device_.request();
            // Out of order, as a gateway might deliver them.
            co_await device_.send(answer(late[1], "03 02 0002"));
            co_await device_.send(answer(late[0], "03 02 0001"));
            co_await device_.send(answer(late[2], "03 02 0003"));
            co_await device_.send(answer(fourth, "03 02 0004"));
        });
}

struct BadAnswer {
    const char* name;
    // The reply is made from the request, because most rows change just one field of an otherwise
    // right answer.
    std::function<Bytes(const Bytes& request)> reply;
    // A function rather than a text, since the session picks the transaction id at run time and
    // the header texts contain it.
    std::function<std::string(std::uint16_t tid)> failure;
};

// The id is taken as 16 bits, so t + 5 wraps here just as it does in the frame that was sent.
std::string header_text(std::uint16_t tid, int protocol, int unit_id) {
    return fmt::format("(transaction {}, protocol {}, unit {})", tid, protocol, unit_id);
}

const BadAnswer bad_answers[] = {
    {"unknown transaction id", [](const Bytes& r) { return answer(r, "03 02 0001", tid_of(r) + 5); },
     [](std::uint16_t t) {
         return "mismatching headers: " + header_text(t, 0, unit) + " " + header_text(t + 5, 0, unit);
     }},
    {"other unit id", [](const Bytes& r) { return answer(r, "03 02 0001", {}, 9); },
     [](std::uint16_t t) { return "mismatching headers: " + header_text(t, 0, unit) + " " + header_text(t, 0, 9); }},
    {"protocol id not 0", [](const Bytes& r) { return answer(r, "03 02 0001", {}, unit, 1); },
     [](std::uint16_t t) { return "mismatching headers: " + header_text(t, 0, unit) + " " + header_text(t, 1, unit); }},
    {"other function", [](const Bytes& r) { return answer(r, "04 02 0001"); },
     [](std::uint16_t) { return std::string("mismatching function codes: 3 4"); }},
    {"exception for another function", [](const Bytes& r) { return answer(r, "84 02"); },
     [](std::uint16_t) { return std::string("mismatching function codes: 3 132"); }},
    {"garbage", [](const Bytes&) { return Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}; },
     [](std::uint16_t) { return std::string("invalid response frame: length field 28448 outside 2..254"); }},
    {"garbage that looks like a header, then more",
     [](const Bytes& r) {
         // The frame has a foreign id and 12 zero bytes behind it. Dropping just the frame would
         // leave the zeros to be read as the header of the next answer, so this row shows that the
         // whole buffer goes.
         Bytes b = answer(r, "03 02 0001", tid_of(r) + 1);
         Bytes tail = hex("00 00 00 00 00 00 00 00 00 00 00 00");
         b.insert(b.end(), tail.begin(), tail.end());
         return b;
     },
     [](std::uint16_t t) {
         return "mismatching headers: " + header_text(t, 0, unit) + " " + header_text(t + 1, 0, unit);
     }},
    {"malformed register list", [](const Bytes& r) { return answer(r, "03 03 0001 00"); },
     [](std::uint16_t) { return std::string("invalid response: odd byte count 3 in a register response"); }},
};

TEST(ClientSessionBadAnswer, ABadAnswerFailsItsRequestAndTheNextRequestSucceeds) {
    WorkerPool pool(4);
    for (const auto& c : bad_answers) {
        SCOPED_TRACE(c.name);
        const asio::any_io_executor strand = asio::make_strand(pool.executor());
        auto pair = test::loopback_pair(strand, pool.executor());
        TcpClientSession session(std::move(pair.near), unit);
        FakeDevice device(std::move(pair.far));
        // Filled in by the device's script before it answers, so it is known by the time the
        // master compares the failure text.
        std::uint16_t first_tid = 0;
        play(
            pool, strand,
            [&]() -> Task<void> {
                auto first = co_await read_registers(session, 3, 0, 1, std::chrono::steady_clock::now() + 2s);
                // The second request goes out on the same session straight after the failure, with
                // no pause or reconnect, and its words are those of the second answer only.
                auto second = co_await read_registers(session, 3, 0, 1, std::chrono::steady_clock::now() + 2s);
                EXPECT_EQ(describe(first), "failure: " + c.failure(first_tid));
                EXPECT_EQ(describe(second), "words 222");
            },
            [&]() -> Task<void> {
                Bytes r1 = co_await device.request();
                first_tid = tid_of(r1);
                co_await device.send(c.reply(r1));
                Bytes r2 = co_await device.request();
                co_await device.send(answer(r2, "03 02 00DE"));
            });
    }
}

// A fragment of a frame, or of noise, as the whole answer, three times in a row: each
// request fails (at once when the bytes cannot begin a frame, else at its deadline), and
// no fragment is framed together with a later answer, whether it came while its request
// was waiting or only after that request had given up.
struct Fragment {
    const char* name;
    const char* bytes;
    // The result when the fragment comes while its request waits: a time-out if the bytes could
    // still become a frame, a failure if they already cannot.
    const char* outcome;
};

// Each row stops at a different depth: 41 42 might be an id, a third byte 7A is no protocol id,
// and a fifth byte 01 already makes the length 256 or more. The last row is a valid header whose
// length of 6 leaves 5 bytes to come, so the session waits for them.
const Fragment fragments[] = {
    {"one byte", "00", "timed out"},
    {"two bytes", "41 42", "timed out"},
    {"three bytes of text", "78 79 7A", "failure: invalid response frame: protocol identifier byte 0x7A is not 0"},
    {"header start with a length beyond any frame", "0001 0000 01",
     "failure: invalid response frame: length field 256 or more outside 2..254"},
    {"whole header of another transaction, no body", "7777 0000 0006 07", "timed out"},
};

TEST(ClientSessionFragment, AFragmentFailsOnlyItsOwnRequest) {
    WorkerPool pool(4);
    for (bool after_time_out : {false, true}) {
        for (const auto& c : fragments) {
            // A fragment arriving after the time-out is, to its request, no answer at all.
            const char* outcome = after_time_out ? "timed out" : c.outcome;
            SCOPED_TRACE(std::string(c.name) + (after_time_out ? ", after the time-out" : ""));
            const asio::any_io_executor strand = asio::make_strand(pool.executor());
            auto pair = test::loopback_pair(strand, pool.executor());
            TcpClientSession session(std::move(pair.near), unit);
            FakeDevice device(std::move(pair.far));
            // The master counts its finished requests and the device its sent fragments. They are
            // atomic because the two scripts may run on different threads.
            std::atomic<int> timed_out{0}, sent{0};
            // Bounded waits between the two scripts; the play() limits catch a hang.
            auto until = [](std::atomic<int>& counter, int n) -> Task<void> {
                // It looks at most 400 times with 5 ms between, so about 2 s, and then returns
                // even if the count was not reached.
                for (int i = 0; i < 400 && counter.load() < n; ++i) co_await test::sleep_for(5ms);
            };
            play(
                pool, strand,
                [&]() -> Task<void> {
                    for (int i = 1; i <= 3; ++i) {
                        auto o = co_await read_registers(session, 3, 0, 1, std::chrono::steady_clock::now() + 250ms);
                        EXPECT_EQ(describe(o), outcome) << "request " << i;
                        timed_out.store(i);
                        // In the late round the next request waits until the fragment has been
                        // sent, which puts the bytes between two requests rather than inside one.
                        if (after_time_out) co_await until(sent, i);
                    }
                    // The first good answer shows that no fragment was joined to it, the second
                    // that the stream is still in step afterwards.
                    for (int i = 0; i < 2; ++i) {
                        auto o = co_await read_registers(session, 3, 0, 1, std::chrono::steady_clock::now() + 2s);
                        EXPECT_EQ(describe(o), "words 222");
                    }
                },
                [&]() -> Task<void> {
                    for (int i = 1; i <= 3; ++i) {
                        co_await device.request();
                        // Holding the fragment back until the master has counted the time-out is
                        // what makes it late.
                        if (after_time_out) co_await until(timed_out, i);
                        co_await device.send(hex(c.bytes));
                        sent.store(i);
                    }
                    for (int i = 0; i < 2; ++i) co_await device.send(answer(co_await device.request(), "03 02 00DE"));
                });
        }
    }
}

// Every misbehaviour of the scripted device, three times in a row, then correct answers:
// the session is back on its feet each time, on the connection it started with.
TEST(ClientSessionAgainstFaultDevice, RecoversFromEachRepeatedMisbehaviourWithoutReconnecting) {
    using test::Fault;
    struct Case {
        const char* name;
        Fault fault;
        // The beginning of the text is enough, because a header failure goes on with transaction
        // ids that are not known here.
        const char* outcome_start;
    };
    // A fault is played three times per row. The late answer takes 400 ms against a limit of 250
    // ms, so it arrives about 150 ms after its request gave up.
    const Case cases[] = {
        {"exception", Fault::exception(4), "exception 4"},
        {"wrong transaction id", Fault::wrong_transaction(), "failure: mismatching headers: "},
        {"wrong function code", Fault::wrong_function(), "failure: mismatching function codes: 3 4"},
        {"garbage", Fault::garbage(), "failure: invalid response frame: length field 19823 outside 2..254"},
        {"short garbage fragment", Fault::garbage({'?', '?', '?'}),
         "failure: invalid response frame: protocol identifier byte 0x3F is not 0"},
        {"garbage fragment too short to judge", Fault::garbage({'?', '?'}), "timed out"},
        {"short answer", Fault::short_answer(0), "words"},
        // Last: its answers come in during the reads after it (and are dropped); behind a
        // fragment they would be framed with it.
        {"late answer", Fault::late(400ms), "timed out"},
    };
    WorkerPool pool(4);
    test::FaultDevice device;  // holding register a holds a
    const asio::any_io_executor strand = asio::make_strand(pool.executor());
    asio::ip::tcp::socket socket(strand);
    socket.connect({asio::ip::address_v4::loopback(), device.port()});
    TcpClientSession session(std::move(socket), unit);

    auto script = [&]() -> Task<void> {
        // The address goes up before each good read and the device answers with the address
        // itself, so 101 is followed by 102. A stale answer would carry an older number and be
        // noticed.
        std::uint16_t address = 100;
        // No SCOPED_TRACE here: the coroutine may resume on another thread than it began.
        for (const auto& c : cases) {
            // Three faults are set for the three reads that follow; the two reads after those are
            // expected to be answered correctly.
            device.script({c.fault, c.fault, c.fault});
            for (int i = 0; i < 3; ++i) {
                auto o = co_await read_registers(session, 3, address, 1, std::chrono::steady_clock::now() + 250ms);
                const std::string got = describe(o);
                // rfind() with position 0 looks at the start of the text only, so the result 0
                // means that it begins with outcome_start.
                EXPECT_EQ(got.rfind(c.outcome_start, 0), 0u) << c.name << " #" << i << ": " << got;
            }
            for (int i = 0; i < 2; ++i) {
                ++address;
                auto o = co_await read_registers(session, 3, address, 1, std::chrono::steady_clock::now() + 2s);
                EXPECT_EQ(describe(o), "words " + std::to_string(address)) << "after " << c.name;
            }
        }
    };
    auto done = asio::co_spawn(strand, script(), asio::use_future);
    ASSERT_TRUE(test::finishes(done, 20s));
    done.get();
    // A count of one shows that every recovery took place on the first connection.
    EXPECT_EQ(device.connections_accepted(), 1u);
}

// The device confirms start 6 for a write to start 5. A well-formed answer with the right
// transaction and function is still a failure if it confirms some other write.
TEST_F(ClientSessionTest, AWriteEchoThatDoesNotMatchIsAFailure) {
    play(
        [&]() -> Task<void> {
            // Made first and awaited by name: README "g++ 12 and coroutines".
            auto writing = write_multiple(session_, 5, Words{1, 2}, in(2s));
            auto o = co_await std::move(writing);
            EXPECT_EQ(describe(o),
                      "failure: mismatching write response: expected start 5 quantity 2, received start 6 quantity 2");
        },
        [&]() -> Task<void> { co_await device_.send(answer(co_await device_.request(), "10 0006 0002")); });
}

TEST_F(ClientSessionTest, TheDeviceClosingFailsRequestsPromptlyInsteadOfTimingOut) {
    play(
        [&]() -> Task<void> {
            const auto start = std::chrono::steady_clock::now();
            { auto o = co_await read(0, 1, 4s); EXPECT_EQ(describe(o), "failure: Connection closed by peer"); }
            auto again = co_await read(0, 1, 4s);
            // Just the kind is checked: what the system reports for a request on a connection
            // already closed by the other side can vary.
            EXPECT_TRUE(std::holds_alternative<Failure>(again)) << describe(again);
            // Both requests had 4 s, so ending within 2 s shows that neither waited for its
            // deadline.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        },
        [&]() -> Task<void> {
            // The request is read before the close. Closing a TCP socket with unread bytes can
            // reset the connection, and the master would then see a reset instead of an orderly
            // end.
            co_await device_.request();
            device_.close();
        });
}

TEST_F(ClientSessionTest, CloseShutsTheConnectionDownAndReportsASecondCloseAsAnOsError) {
    EXPECT_TRUE(session_.close().ok());
    // The device's end is read from outside the session, to show that the close really reached the
    // wire.
    auto got = asio::co_spawn(pool_.executor(), test::read_until_closed(device_.socket(), 2s), asio::use_future);
    ASSERT_TRUE(test::finishes(got));
    EXPECT_TRUE(got.get().closed);

    // The descriptor is already gone, so the second close returns the system's error text instead
    // of success.
    auto again = session_.close();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "Bad file descriptor");
}

TEST_F(ClientSessionTest, RequestsThatCannotBeFramedFailWithoutTouchingTheConnection) {
    play(
        [&]() -> Task<void> {
            // Made first and awaited by name: README "g++ 12 and coroutines".
            auto writing = write_multiple(session_, 0, Words(124, 0), in(1s));
            // A PDU holds at most 253 bytes. Writing 123 registers takes 6 + 246 = 252, while 124
            // would take 254.
            auto too_many = co_await std::move(writing);
            EXPECT_EQ(describe(too_many), "failure: Cannot write 124 registers in one request (at most 123)");
            // Function 6 is a standard Modbus function, but it writes a register, so the read
            // helper refuses it before sending. The device's script sees 200 ms of silence for
            // both calls.
            auto not_a_read = co_await read_registers(session_, 6, 0, 1, in(1s));
            EXPECT_EQ(describe(not_a_read), "failure: Function 6 is not a register read");
        },
        [&]() -> Task<void> { EXPECT_TRUE((co_await device_.request(200ms)).empty()); });
}

// The traffic view shows each request's own bytes: one refused before anything was sent
// must not show the previous request's frames.
TEST_F(ClientSessionTest, ARequestRefusedBeforeTheWireShowsNoBytesOfTheOneBefore) {
    play(
        [&]() -> Task<void> {
            // A successful read comes first so that last_exchange() has bytes in it; without them
            // the empty check at the end would prove nothing.
            EXPECT_EQ(describe(co_await read()), "words 9");
            EXPECT_FALSE(session_.last_exchange().sent.empty());
            EXPECT_FALSE(session_.last_exchange().received.empty());
            const Pdu empty;  // no braced list inside co_await: README "g++ 12 and coroutines"
            // An empty PDU has not even a function code, so it is refused before sending. The
            // device's script therefore answers one request and ends.
            auto refused = co_await session_.transact(unit, empty, in(1s));
            EXPECT_EQ(describe(refused), "failure: Request does not fit one frame");
            EXPECT_TRUE(session_.last_exchange().sent.empty());
            EXPECT_TRUE(session_.last_exchange().received.empty());
        },
        [&]() -> Task<void> {
            Bytes r = co_await device_.request();
            co_await device_.send(answer(r, "03 02 0009"));
        });
}

TEST(IoErrorText, OsErrorsCarryTheirNumberAndAnOrderlyCloseReadsPlainly) {
    EXPECT_EQ(io_error_text(boost::system::error_code(ECONNREFUSED, boost::system::system_category())),
              "Connection refused");
    EXPECT_EQ(io_error_text(boost::system::error_code(ECONNRESET, boost::system::system_category())),
              "Connection reset by peer");
    // Asio reports an orderly close as its own end-of-file code, not as a system error, so the
    // text expected here is not one of the system's.
    EXPECT_EQ(io_error_text(asio::error::eof), "Connection closed by peer");
}

}  // namespace
}  // namespace qv::modbus
