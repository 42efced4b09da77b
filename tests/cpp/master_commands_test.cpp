// The four master commands through the command layer, as the page calls them: the
// client slot's states, refused connections that leave the old session working,
// replacement of a session. A disconnect during a read: master_session_health_test.cpp.
#include <thread>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/worker_pool.hpp"
#include "support/dispatch_helpers.hpp"
#include "support/fault_device.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::call;
using test::Fault;
using test::start_call;

// The ip text is pasted between the quotes as it stands, so an IPv6 address must come with its
// brackets: "[::1]" and 502 give {"config": {"ip": "[::1]", "port": 502}}. Nothing is escaped, so
// a quote or backslash in ip would break the JSON.
std::string connect_args(const std::string& ip, std::uint16_t port) {
    return R"({"config": {"ip": ")" + ip + R"(", "port": )" + std::to_string(port) + "}}";
}
std::string connect_args(std::uint16_t port) { return connect_args("127.0.0.1", port); }

// The tag gives no type, area, scale or function, so reads with it go through the defaults:
// function 3, one register, the value answered as a Float64.
const char* const kReadWord0 = R"({"tags": [{"name": "W", "address": 0}]})";

// A port on which nothing listens: bound once by the system's choice, then released.
std::uint16_t closed_port(const asio::ip::address& where) {
    asio::io_context io;
    // Port 0 lets the system choose, and this constructor opens, binds and listens in one step.
    // The acceptor is destroyed on return, after its port number has been read, so a later connect
    // to that number is refused at once instead of timing out.
    asio::ip::tcp::acceptor a(io, {where, 0});
    return a.local_endpoint().port();
}

Json json_of(const char* text) { return Json::parse(text); }

// Each test gets a new fixture, so it starts with no session, no recorded events and no requests
// at the device. Members are destroyed in reverse order: the dispatcher goes before the state,
// pool and sink it was built from, and must stay declared after them.
struct MasterCommands : ::testing::Test {
    test::RecordingSink sink;
    WorkerPool pool{4};
    AppState state;
    Dispatcher d{pool, state, sink};
    test::FaultDevice device;  // holding register a holds a

    // The "traffic-log" events seen once at least n have arrived, or after the limit
    // (the connection's states are master_session_health_test.cpp's).
    std::vector<Json> traffic_events(std::size_t n, std::chrono::milliseconds limit = 3s) {
        // Each pass rebuilds the list from all events so far, so the result is never a mix of two
        // snapshots. An event of another name fails the test.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::vector<Json> out;
            for (auto& [name, payload] : sink.events()) {
                if (name == "connection-state") continue;
                EXPECT_EQ(name, "traffic-log");
                out.push_back(test::without_wire_keys(payload));
            }
            // The count is tested after collecting, so n = 0 takes one snapshot without waiting.
            // The result may hold more than n entries, or fewer once the limit has passed, so
            // callers must check the size themselves.
            if (out.size() >= n || std::chrono::steady_clock::now() > deadline) return out;
            std::this_thread::sleep_for(5ms);
        }
    }
};

// Builds an expected traffic entry with just the keys that remain after traffic_events has taken
// out the wire keys, so the two can be compared whole.
Json entry(const char* direction, int fc, int address, const char* data, int length) {
    return Json{{"direction", direction}, {"function_code", fc}, {"address", address}, {"data", data}, {"length", length}};
}

TEST_F(MasterCommands, WithoutASessionReadAndWriteFailAndDisconnectSucceeds) {
    // The connect and disconnect at the end of the first round set up the second, which repeats
    // the same checks on a slot that has held a session.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "never connected" : "after a disconnect");
        auto r = call(d, "read_tags", kReadWord0);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Not connected");
        auto w = call(d, "write_tag", R"({"tag": {"name": "W", "address": 0}, "value": 1})");
        ASSERT_FALSE(w.ok());
        EXPECT_EQ(w.error(), "Not connected");
        // Disconnecting twice in a row shows that it succeeds with nothing to close, both times
        // answering null.
        for (int i = 0; i < 2; ++i) {
            auto dc = call(d, "disconnect", "{}");
            ASSERT_TRUE(dc.ok()) << dc.error();
            EXPECT_EQ(*dc, Json(nullptr));
        }
        auto c = call(d, "connect", connect_args(device.port()));
        ASSERT_TRUE(c.ok()) << c.error();
        EXPECT_EQ(*c, Json(nullptr));
        ASSERT_TRUE(call(d, "disconnect", "{}").ok());
        // The device notices the close in its own time, so the test waits for its count of open
        // connections to reach 0 instead of reading it once.
        EXPECT_TRUE(device.wait_for_open(0, 2s)) << "disconnect closes the connection";
    }
    EXPECT_TRUE(device.requests().empty()) << "nothing was ever sent";
}

TEST_F(MasterCommands, EmptyTagListSendsNothing) {
    ASSERT_TRUE(call(d, "connect", connect_args(device.port())).ok());
    auto r = call(d, "read_tags", R"({"tags": []})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, Json::array());
    EXPECT_TRUE(device.requests().empty());
    // The next real read's two entries are all the traffic there is.
    ASSERT_TRUE(call(d, "read_tags", kReadWord0).ok());
    EXPECT_EQ(traffic_events(2).size(), 2u);
    // disconnect returns once the session's forwarder has emitted all there was.
    ASSERT_TRUE(call(d, "disconnect", "{}").ok());
    // With n = 0 this looks once and does not wait. That is enough only because disconnect has
    // returned by now; an entry logged for the empty list would make the count larger than 2.
    EXPECT_EQ(traffic_events(0).size(), 2u);
}

TEST_F(MasterCommands, FailedReadsAndWritesReachThePageAsTheirTexts) {
    ASSERT_TRUE(call(d, "connect", connect_args(device.port())).ok());
    // Scripted faults are used up one per request, in order, and requests after the script ends
    // are answered normally. Here A's request gets the exception and B's is answered.
    device.script({Fault::exception(2)});
    auto r = call(d, "read_tags", R"({"tags": [{"name": "A", "address": 0}, {"name": "B", "address": 10}]})");
    ASSERT_TRUE(r.ok()) << r.error();
    // One answered tag is enough for the read to succeed. The failed tag keeps its place as a
    // null, so readings still match the tags by position.
    EXPECT_EQ(*r, json_of(R"([{"Float64": null}, {"Float64": 10.0}])"));
    // Nothing answered: the read fails with the first failure, named as in the comm log.
    device.script({Fault::exception(4), Fault::exception(2)});
    // Both requests fail, A's with code 4 and B's with code 2; the error names A's because it came
    // first.
    auto none = call(d, "read_tags", R"({"tags": [{"name": "A", "address": 0}, {"name": "B", "address": 10}]})");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Read failed: Exception 04 Server Device Failure: FC3 at 0, 1 register, unit 1");
    device.script({Fault::exception(2)});
    auto w = call(d, "write_tag", R"({"tag": {"name": "W", "address": 5}, "value": 1})");
    ASSERT_FALSE(w.ok());
    // The command names no function, and the text shows FC16 even though only one register is
    // written.
    EXPECT_EQ(w.error(), "Write failed: Exception 02 Illegal Data Address: FC16 at 5, 1 register, unit 1");
}

// Asked for failures, a read answers its first failure as a structure: of each kind, as
// the device misbehaves, and with the request it failed on.
TEST_F(MasterCommands, AReadAskedForFailuresAnswersTheFirstOneAsAStructure) {
    // The 100 ms time-out is far below the 1 s late answer used further down, so that case is sure
    // to time out. With no retries, a single scripted fault is enough to fail its request.
    ASSERT_TRUE(call(d, "connect", R"({"config": {"ip": "127.0.0.1", "port": )" + std::to_string(device.port()) +
                                       R"(, "timeout_ms": 100, "retries": 0}})")
                    .ok());
    // With "failures" set the answer is an object holding "readings" and "failure" instead of a
    // bare array, and the call succeeds even when no tag was read, as the time-out case shows.
    const std::string two_tags =
        R"({"tags": [{"name": "A", "address": 7}, {"name": "B", "address": 20}], "failures": true})";
    struct Case {
        const char* what;
        std::vector<Fault> script;
        const char* failure;  // null: none
        const char* readings;
    };
    // The cases run in order over one session. Only an exception carries a device code; the other
    // kinds give 0. In the third case the first request is answered, so the failure names address
    // 20 and only B is null. In the last, a single late answer leaves both tags null.
    const std::vector<Case> cases{
        {"answered", {}, nullptr, R"([{"Float64": 7.0}, {"Float64": 20.0}])"},
        {"an exception, the next request answered", {Fault::exception(2)},
         R"({"kind": "exception", "code": 2, "function": 3, "address": 7, "count": 1, "unit_id": 1,
             "text": "Exception 02 Illegal Data Address: FC3 at 7, 1 register, unit 1"})",
         R"([{"Float64": null}, {"Float64": 20.0}])"},
        {"the other function code", {Fault::answer(), Fault::wrong_function()},
         R"({"kind": "malformed", "code": 0, "function": 3, "address": 20, "count": 1, "unit_id": 1,
             "text": "mismatching function codes: 3 4: FC3 at 20, 1 register"})",
         R"([{"Float64": 7.0}, {"Float64": null}])"},
        {"no answer in time", {Fault::late(1s)},
         R"({"kind": "timeout", "code": 0, "function": 3, "address": 7, "count": 1, "unit_id": 1,
             "text": "No answer within 100 ms: FC3 at 7, 1 register"})",
         R"([{"Float64": null}, {"Float64": null}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device.script(c.script);
        auto r = call(d, "read_tags", two_tags);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ((*r)["readings"], json_of(c.readings));
        EXPECT_EQ((*r)["failure"], c.failure ? json_of(c.failure) : Json(nullptr));
    }
    // The connection closed under the read: lost, and the next read is refused before it sends.
    device.script({Fault::close()});
    auto closed = call(d, "read_tags", two_tags);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ((*closed)["failure"]["kind"], "lost");
    auto after = call(d, "read_tags", two_tags);
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_EQ((*after)["failure"]["kind"], "lost");
    // Function 0 marks a failure that belongs to no request, since this read was refused before
    // one was made.
    EXPECT_EQ((*after)["failure"]["function"], 0);
    EXPECT_TRUE((*after)["failure"]["text"].get<std::string>().starts_with("Connection lost: ")) << *after;
}

// A function that cannot write the tag is refused before anything is sent, in words
// that say which to use.
TEST_F(MasterCommands, WriteTagRefusesAFunctionThatCannotWriteTheTag) {
    ASSERT_TRUE(call(d, "connect", connect_args(device.port())).ok());
    // Each pair is the arguments and the exact refusal: a float32 fills two registers and function
    // 6 writes one, function 16 is for registers and not coils, and function 5 is the reverse.
    const std::vector<std::pair<const char*, const char*>> cases{
        {R"({"tag": {"name": "W", "address": 5, "type": "float32"}, "value": 1, "function": 6})",
         "Function 6 writes one register and this value takes 2: use 16"},
        {R"({"tag": {"name": "W", "address": 5, "register_area": "coil"}, "value": 1, "function": 16})",
         "Function 16 does not write coils: use 5 or 15"},
        {R"({"tag": {"name": "W", "address": 5}, "value": 1, "function": 5})",
         "Function 5 does not write registers: use 6 or 16"},
    };
    for (const auto& [args, error] : cases) {
        auto w = call(d, "write_tag", args);
        ASSERT_FALSE(w.ok()) << args;
        EXPECT_EQ(w.error(), error);
    }
    EXPECT_TRUE(device.requests().empty());
    // The same session then takes an allowed function, even for a single register. The count of
    // exactly one request also confirms that the refusals left nothing queued.
    auto fine = call(d, "write_tag", R"({"tag": {"name": "W", "address": 5}, "value": 9, "function": 16})");
    ASSERT_TRUE(fine.ok()) << fine.error();
    ASSERT_EQ(device.requests().size(), 1u);
    EXPECT_EQ(device.requests().back().function, 16);
}

TEST_F(MasterCommands, WriteTagTurnsTheNumberIntoTheTagsType) {
    ASSERT_TRUE(call(d, "connect", connect_args(device.port())).ok());
    // Integers are cut towards zero, not rounded: 3.7 becomes 3, and -3.7 becomes -3, which is
    // 65536 - 3 = 0xFFFD as a word. The float 1.5 is 0x3FC00000, sent high word first; the scale
    // of 10 does not change what is written.
    const std::vector<std::pair<const char*, std::vector<std::uint16_t>>> cases{
        {R"({"tag": {"name": "W", "address": 5, "type": "int16"}, "value": 3.7})", {3}},
        {R"({"tag": {"name": "W", "address": 5, "type": "int16"}, "value": -3.7})", {0xFFFD}},
        {R"({"tag": {"name": "W", "address": 5, "type": "float32", "scale": 10}, "value": 1.5})", {0x3FC0, 0}},
    };
    for (const auto& [args, words] : cases) {
        SCOPED_TRACE(args);
        // The device keeps the requests of earlier cases, so each case checks that the list grew
        // by exactly one.
        const auto before = device.requests().size();
        auto w = call(d, "write_tag", args);
        ASSERT_TRUE(w.ok()) << w.error();
        EXPECT_EQ(*w, Json(nullptr));
        auto seen = device.requests();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().function, 16);
        EXPECT_EQ(seen.back().start, 5);
        EXPECT_EQ(seen.back().words, words);
    }
}

TEST_F(MasterCommands, RefusedConnectLeavesTheOldSessionWorking) {
    ASSERT_TRUE(call(d, "connect", connect_args(device.port())).ok());
    const std::uint16_t v4_closed = closed_port(asio::ip::address_v4::loopback());
    const std::uint16_t v6_closed = closed_port(asio::ip::address_v6::loopback());
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"config": {"host": "localhost"}})", "Invalid config: Invalid address 'localhost:502': invalid socket address syntax"},
        {R"({"config": {"ip": "192.168.1", "port": 502}})", "Invalid config: Invalid address '192.168.1:502': invalid socket address syntax"},
        {R"({"config": {"ip": "::1", "port": 502}})", "Invalid config: Invalid address '::1:502': invalid socket address syntax"},
        {R"({"config": {"ip": "127.0.0.1:502"}})", "Invalid config: Invalid address '127.0.0.1:502:502': invalid socket address syntax"},
        {connect_args(v4_closed), "Connection failed: Connection refused"},
        {connect_args("[::1]", v6_closed), "Connection failed: Connection refused"},
    };
    for (const auto& [args, text] : cases) {
        SCOPED_TRACE(args);
        auto c = call(d, "connect", args);
        ASSERT_FALSE(c.ok());
        EXPECT_EQ(c.error(), text);
        // Register 7 holds 7, so a correct value after each refusal shows that the old session
        // still reaches its device.
        auto r = call(d, "read_tags", R"({"tags": [{"name": "W", "address": 7}]})");
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, json_of(R"([{"Float64": 7.0}])"));
    }
    // A count of one proves that the reads went over the original connection and not over one
    // quietly reopened.
    EXPECT_EQ(device.connections_accepted(), 1u);
}

// The new connection opens while the old session still serves a read (its lock is not
// needed to connect); once installed, traffic comes from the new session only, after
// everything the old one logged.
TEST_F(MasterCommands, SecondConnectReplacesTheFirst) {
    test::FaultDevice second;
    // The first device holds 0 in this register, so the value alone tells which device answered a
    // read.
    second.set_holding(0, {500});
    ASSERT_TRUE(call(d, "connect", connect_args(device.port())).ok());

    device.script({Fault::late(1500ms)});
    auto read_old = start_call(d, "read_tags", kReadWord0);
    // The read must have reached the device before the second connect starts; otherwise the new
    // session could be installed first and the old read would not be in progress.
    ASSERT_TRUE(device.wait_for_requests(1, 2s));
    auto connect_new = start_call(d, "connect", connect_args(second.port()));
    EXPECT_TRUE(second.wait_for_open(1, 2s)) << "the new connection opens during the old session's read";
    EXPECT_EQ(device.connections_open(), 1u);
    // 200 ms is well inside the 1500 ms the device holds back its answer, so a connect that
    // finished here would have replaced the session in the middle of its read.
    EXPECT_EQ(connect_new.wait_for(200ms), std::future_status::timeout) << "installing waits for the read";

    ASSERT_EQ(read_old.wait_for(5s), std::future_status::ready);
    auto old_values = read_old.get();
    ASSERT_TRUE(old_values.ok()) << old_values.error();
    EXPECT_EQ(*old_values, json_of(R"([{"Float64": 0.0}])"));
    ASSERT_EQ(connect_new.wait_for(5s), std::future_status::ready);
    ASSERT_TRUE(connect_new.get().ok());
    EXPECT_TRUE(device.wait_for_open(0, 2s)) << "the old session's connection is closed";

    auto r = call(d, "read_tags", kReadWord0);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, json_of(R"([{"Float64": 500.0}])"));
    // The order is part of the check: the old session's 0x0000 pair comes first, then the new
    // one's 0x01F4, which is 500.
    EXPECT_EQ(traffic_events(4), (std::vector<Json>{entry("TX", 3, 0, "count=1", 1),
                                                    entry("RX", 3, 0, R"(["0x0000"])", 1),
                                                    entry("TX", 3, 0, "count=1", 1),
                                                    entry("RX", 3, 0, R"(["0x01F4"])", 1)}));
}

// Listens on 127.0.0.1 with a full accept queue, so a connection attempt waits (the
// system answers no SYN), until release(): then it accepts everything, and the waiting
// attempt completes at its next SYN, about a second later.
class LateListener {
public:
    LateListener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        socklen_t len = sizeof a;
        // If any step fails the constructor returns with port_ still 0, which the test checks
        // before using the listener. getsockname supplies the port, as the bind asked for port 0.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // These connections take up the accept queue, which nobody empties before release(). They
        // are non-blocking because one that finds no room would otherwise hold up the constructor.
        for (int& f : fillers_) {
            f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    ~LateListener() {
        ::shutdown(listener_, SHUT_RDWR);
        // The shutdown makes the blocked accept return an error, which ends the thread's loop. The
        // join must come before the closes, since the thread still uses listener_ and appends to
        // accepted_. If release() was never called there is no thread to join.
        if (accepting_.joinable()) accepting_.join();
        for (int f : fillers_) ::close(f);
        for (int c : accepted_) ::close(c);
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    // Call this at most once: assigning to a std::thread that is still joinable ends the program.
    void release() {
        accepting_ = std::thread([this] {
            for (int c; (c = ::accept(listener_, nullptr, nullptr)) >= 0;) {
                // accepted_ is filled on this thread while accepted() may read it from another, so
                // both take the lock.
                std::lock_guard lk(m_);
                accepted_.push_back(c);
            }
        });
    }
    std::size_t accepted() {
        std::lock_guard lk(m_);
        return accepted_.size();
    }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    int fillers_[2] = {-1, -1};
    std::mutex m_;
    std::vector<int> accepted_;
    std::thread accepting_;
};

// A disconnect wins over a connect still opening: once the connection is made after it,
// nothing is installed, the connect says why, and the state ends disconnected.
TEST_F(MasterCommands, ADisconnectDuringAConnectLeavesNoSession) {
    LateListener late;
    ASSERT_NE(late.port(), 0);
    auto connecting = start_call(d, "connect", connect_args(late.port()));
    // A time-out here proves that the attempt is still pending, without which the disconnect below
    // would not overlap a connect.
    ASSERT_EQ(connecting.wait_for(300ms), std::future_status::timeout) << "the connect did not wait";
    // The disconnect must return before release(), so that the connection can only be completed
    // after it. It succeeds although no session is installed yet.
    ASSERT_TRUE(call(d, "disconnect", "{}").ok());
    late.release();
    // The wait leaves ample room for the repeated SYN that lets the held attempt through.
    ASSERT_EQ(connecting.wait_for(8s), std::future_status::ready);
    auto c = connecting.get();
    ASSERT_FALSE(c.ok()) << "the connect installed a session after the disconnect";
    EXPECT_EQ(c.error(), "Disconnected before the connection was made");
    EXPECT_EQ(call(d, "read_tags", kReadWord0).error(), "Not connected");
    std::vector<std::string> states;
    for (auto& [name, payload] : sink.events())
        if (name == "connection-state") states.push_back(payload["state"].get<std::string>());
    // Calling back() on an empty vector is undefined, so this has to stop the test first.
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), "disconnected");
    // "connected" must not appear at all, not even briefly before the final state.
    EXPECT_EQ(std::count(states.begin(), states.end(), "connected"), 0);
}

}  // namespace
}  // namespace qv
