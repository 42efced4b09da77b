// The scanner's Modbus questions against independent peers on loopback: pymodbus slaves,
// quorvik-sim, a gateway that answers 0B, a listener that is not Modbus and one that never
// answers. Every scan stays on 127.0.0.0/8, with a neighbour table of the test's own.
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/worker_pool.hpp"
#include "support/child_process.hpp"
#include "support/dispatch_helpers.hpp"
#include "support/free_port.hpp"
#include "support/scan_helpers.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the scan commands through the dispatcher against real peer processes on loopback and
// compares the JSON they return. A helper starts each peer, reads the port it reports and connects
// once, so a scan does not begin before its peer serves. The fixture holds the worker pool, the
// state and a sink for progress events, and puts the neighbour table and the program path under a
// temporary directory. The subnet and unit scans come first, then the range probe, then the word
// order guess, whose input words are made by pymodbus.
const std::string kPeers = QV_PEERS_DIR;
// Only a fragment of a JSON object: callers add the braces, and may put other members such as
// "units" in front.
const char* kIdentity = R"("identity": {"VendorName": "Acme", "ProductCode": "PM-100", "MajorMinorRevision": "1.2"})";

// A peer program that prints "listening PORT" once it serves (quorvik-sim does not: its
// port is the one it was given, and a connection proves it serves).
struct Peer {
    std::unique_ptr<test::ChildProcess> child;
    // Stays 0 when the peer did not start properly, so tests check it before they scan.
    std::uint16_t port = 0;
};

bool accepts(const std::string& host, std::uint16_t port) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({asio::ip::make_address(host), port}, ec);
    return !ec;
}

bool wait_accepting(const std::string& host, std::uint16_t port) {
    const auto deadline = Clock::now() + 10s;
    while (!accepts(host, port)) {
        // Looked at only between attempts, so a connection attempt under way is not cut short. The
        // failure is recorded here and the caller just gets false.
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "peer on " << host << ":" << port << " does not accept connections";
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

Peer start_peer(std::vector<std::string> argv, const std::string& host) {
    Peer peer{std::make_unique<test::ChildProcess>(std::move(argv)), 0};
    auto line = peer.child->read_line(15s);
    unsigned reported = 0;
    // A peer that dies or prints something else is reported with its own words, and comes back
    // with port 0 instead of ending the test from in here.
    if (!line || std::sscanf(line->c_str(), "listening %u", &reported) != 1) {
        ADD_FAILURE() << "peer did not report its port: " << (line ? *line : "(no output)");
        return peer;
    }
    if (wait_accepting(host, static_cast<std::uint16_t>(reported))) peer.port = static_cast<std::uint16_t>(reported);
    return peer;
}

// Port 0 leaves the choice to the peer, which then reports it; the subnet scan passes a fixed port
// so that several peers can share one.
Peer pymodbus_peer(const std::string& plan, const std::string& host = "127.0.0.1", std::uint16_t port = 0) {
    return start_peer({"/usr/bin/python3", kPeers + "/pymodbus_scan_peer.py", plan, "60", host, std::to_string(port)},
                      host);
}

Peer raw_peer(const std::string& mode, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{"/usr/bin/python3", kPeers + "/raw_scan_peer.py", mode};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string host = "127.0.0.1";
    // The address is picked out of the peer's own arguments, so the connection check goes where
    // the peer really listens. Stopping one short keeps extra[i + 1] in range.
    for (std::size_t i = 0; i + 1 < extra.size(); ++i)
        if (extra[i] == "--host") host = extra[i + 1];
    return start_peer(std::move(argv), host);
}

struct ScanPeers : ::testing::Test {
    WorkerPool pool{4};
    AppState state;
    test::RecordingSink sink;
    // Takes the pool, state and sink, so they are declared before it and outlive it. In the same
    // way dir comes before the two guards that use its path.
    Dispatcher dispatcher{pool, state, sink};
    test::TempDir dir;
    test::NeighbourTableGuard table{dir.path() + "/neighbours"};
    test::PathGuard path{dir.path()};  // no arp program: names stay null

    std::string unit_scan_args(std::uint16_t port, int first, int last, int concurrency, int timeout_ms = 200) {
        return R"({"host": "127.0.0.1", "port": )" + std::to_string(port) + R"(, "first": )" + std::to_string(first) +
               R"(, "last": )" + std::to_string(last) + R"(, "concurrency": )" + std::to_string(concurrency) +
               R"(, "timeout_ms": )" + std::to_string(timeout_ms) + "}";
    }
};

// Who is what: "unit: answer code summary" per entry, the way a failure reads best.
std::vector<std::string> unit_lines(const Json& found) {
    std::vector<std::string> lines;
    // A null code, as for a unit that returned registers, shows as "-".
    for (const auto& f : found)
        lines.push_back(std::to_string(f.at("unit_id").get<int>()) + ": " + f.at("answer").get<std::string>() + " " +
                        (f.at("code").is_null() ? "-" : std::to_string(f.at("code").get<int>())) + " " +
                        f.at("summary").get<std::string>());
    return lines;
}

TEST_F(ScanPeers, SubnetScanSaysWhatAnswersOnEachOpenPort) {
    // One port on five addresses, each held by a different kind of peer.
    std::uint16_t port = test::free_tcp_port();
    // A subnet scan asks one port on all hosts, so the peers must share a port number. They can,
    // because each binds its own loopback address.
    ASSERT_NE(port, 0);
    auto device = pymodbus_peer(std::string("{") + kIdentity + "}", "127.0.0.2", port);
    auto gateway = raw_peer("gateway", {"--host", "127.0.0.3", "--port", std::to_string(port), "--units", "7"});
    auto text = raw_peer("text", {"--host", "127.0.0.4", "--port", std::to_string(port)});
    auto silent = raw_peer("silent", {"--host", "127.0.0.5", "--port", std::to_string(port)});
    // A device whose table does not hold offset 0.
    auto offset_one = raw_peer("gateway", {"--host", "127.0.0.7", "--port", std::to_string(port), "--ranges", "1-99"});
    test::ChildProcess sim({QV_SIM_BIN, "--template", "pm5560", "--port", std::to_string(port), "--bind", "127.0.0.6",
                            "--quiet"});
    ASSERT_TRUE(device.port && gateway.port && text.port && silent.port && offset_one.port &&
                wait_accepting("127.0.0.6", port));

    const auto t0 = Clock::now();
    auto r = test::call(dispatcher, "scan_network", R"({"subnet": "127.0.0", "port": )" + std::to_string(port) + "}");
    const auto took = Clock::now() - t0;
    ASSERT_TRUE(r.ok()) << r.error();
    std::map<std::string, std::string> said;
    // Hosts with the port closed are left out here, so the map also proves that nothing but the
    // six peers was reported open.
    for (const auto& e : *r)
        if (e.at("port_open").get<bool>()) said[e.at("ip")] = e.at("answer").get<std::string>() + " | " +
                                                              e.at("summary").get<std::string>();
    const std::map<std::string, std::string> expected{
        {"127.0.0.2", "registers | Modbus device: Acme PM-100, 1.2"},
        {"127.0.0.3", "gateway | gateway: no device at unit 1 (0B)"},
        {"127.0.0.4", "not_modbus | port open, not Modbus"},
        {"127.0.0.5", "silent | port open, no Modbus answer within 500 ms"},
        {"127.0.0.6", "registers | Modbus device, no identification"},
        {"127.0.0.7", "exception | Modbus, exception 02 at 0"},
    };
    EXPECT_EQ(said, expected);
    const Json& first = (*r)[0];
    EXPECT_EQ(first.at("identity").dump(),
              R"({"vendor":"Acme","product_code":"PM-100","revision":"1.2","server_id":null})");
    // Every question keeps its own deadline: the silent host costs one, not the scan's sum.
    EXPECT_LT(took, 3s);
}

TEST_F(ScanPeers, UnitScanFindsTheServedUnitsAndLeavesSilentOnesOut) {
    auto peer = pymodbus_peer(std::string(R"({"units": [1, 3], )") + kIdentity + "}");
    ASSERT_TRUE(peer.port);
    // One unit at a time and four at once must give the same list, in unit order whichever answer
    // comes first.
    for (int concurrency : {1, 4}) {
        auto r = test::call(dispatcher, "scan_units", unit_scan_args(peer.port, 1, 6, concurrency));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(unit_lines(*r), (std::vector<std::string>{"1: registers - Modbus device: Acme PM-100, 1.2",
                                                            "3: registers - Modbus device: Acme PM-100, 1.2"}))
            << "concurrency " << concurrency;
    }
    // One progress event per unit asked, the last at the total.
    auto progress = test::wait_for_events(sink, "scan-progress", 12, 2s,
                                          [](const Json& p) { return p.value("scan", "") == "units"; });
    ASSERT_EQ(progress.size(), 12u);
    // The two scans of 6 units give the 12 events. Index 5 is the last of the first scan, which
    // must have reached its total.
    EXPECT_EQ(progress[5].dump(), R"({"scan":"units","probed":6,"total":6})");
}

TEST_F(ScanPeers, UnitScanTellsGatewayAnswersFromDevices) {
    auto gateway = raw_peer("gateway", {"--units", "2"});
    ASSERT_TRUE(gateway.port);
    auto r = test::call(dispatcher, "scan_units", unit_scan_args(gateway.port, 1, 3, 1));
    ASSERT_TRUE(r.ok()) << r.error();
    // Code 11 is exception 0B in decimal. Units 1 and 3 are listed although no device is there,
    // because the gateway did answer for them; silence would have left them out.
    EXPECT_EQ(unit_lines(*r), (std::vector<std::string>{"1: gateway 11 gateway: no device at unit 1 (0B)",
                                                        "2: registers - Modbus device, no identification",
                                                        "3: gateway 11 gateway: no device at unit 3 (0B)"}));
}

TEST_F(ScanPeers, UnitScanAtHigherConcurrencyThanTheGatewayTakesLosesNoUnit) {
    auto gateway = raw_peer("gateway", {"--units", "2,5", "--max-connections", "1"});
    ASSERT_TRUE(gateway.port);
    // Four units at once against a gateway that takes one connection: a connection it turns away
    // must not cost a unit its place in the list.
    auto r = test::call(dispatcher, "scan_units", unit_scan_args(gateway.port, 1, 6, 4));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(unit_lines(*r), (std::vector<std::string>{"1: gateway 11 gateway: no device at unit 1 (0B)",
                                                        "2: registers - Modbus device, no identification",
                                                        "3: gateway 11 gateway: no device at unit 3 (0B)",
                                                        "4: gateway 11 gateway: no device at unit 4 (0B)",
                                                        "5: registers - Modbus device, no identification",
                                                        "6: gateway 11 gateway: no device at unit 6 (0B)"}));
}

TEST_F(ScanPeers, ALateAnswerIsDroppedNotTakenForTheNextUnits) {
    // Unit 1's 0B comes 150 ms late, after its 100 ms, while unit 2 waits: taken for unit
    // 2's answer, it would make a device a gateway answer.
    auto gateway = raw_peer("gateway", {"--units", "2", "--late", "1:150"});
    ASSERT_TRUE(gateway.port);
    // Units go one at a time with 100 ms each. Unit 1 is given up at 100 ms, so its answer at 150
    // ms falls into unit 2's turn. Unit 1 counts as silent and is missing below.
    auto r = test::call(dispatcher, "scan_units", unit_scan_args(gateway.port, 1, 3, 1, 100));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(unit_lines(*r), (std::vector<std::string>{"2: registers - Modbus device, no identification",
                                                        "3: gateway 11 gateway: no device at unit 3 (0B)"}));
}

TEST_F(ScanPeers, UnitScanFailsInWordsForPeersItCannotScan) {
    auto text = raw_peer("text");
    ASSERT_TRUE(text.port);
    auto r = test::call(dispatcher, "scan_units", unit_scan_args(text.port, 1, 5, 1));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The answer from 127.0.0.1:" + std::to_string(text.port) + " is not Modbus TCP");

    const std::uint16_t closed = test::free_tcp_port();
    r = test::call(dispatcher, "scan_units", unit_scan_args(closed, 1, 5, 1));
    ASSERT_FALSE(r.ok());
    // The 1000 ms is a limit for connecting, apart from the 200 ms passed as the answer timeout.
    EXPECT_EQ(r.error(), "No connection to 127.0.0.1:" + std::to_string(closed) + " within 1000 ms");

    // The text peer is still up, and a scan that reached it would fail with the message checked
    // first. The wording below shows that the arguments are judged before that.
    r = test::call(dispatcher, "scan_units", unit_scan_args(text.port, 9, 5, 1));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The first unit (9) is after the last (5)");
    r = test::call(dispatcher, "scan_units", unit_scan_args(text.port, 1, 5, 0));
    EXPECT_EQ(r.error(), "Concurrency is 1 to 64, not 0");
    r = test::call(dispatcher, "scan_units", unit_scan_args(text.port, 1, 5, 1, 5));
    EXPECT_EQ(r.error(), "The timeout is 20 to 60000 ms, not 5");
}

TEST_F(ScanPeers, CancelEndsAUnitScanWithWhatItFound) {
    auto peer = pymodbus_peer(std::string(R"({"units": [1], )") + kIdentity + "}");
    ASSERT_TRUE(peer.port);
    // Only unit 1 answers, so the 246 silent units at 200 ms each would take about 49 s. A result
    // within 2 s can only come from the cancel.
    auto scanning = test::start_call(dispatcher, "scan_units", unit_scan_args(peer.port, 1, 247, 1));
    // Unit 1 answered and a silent unit is under way: then cancel.
    auto progress = test::wait_for_events(sink, "scan-progress", 2, 5s);
    ASSERT_EQ(progress.size(), 2u);
    const auto cancelled_at = Clock::now();
    auto cancel = test::call(dispatcher, "scan_cancel", "{}");
    ASSERT_TRUE(cancel.ok()) << cancel.error();
    EXPECT_EQ(cancel->dump(), R"({"cancelled":1})");
    ASSERT_EQ(scanning.wait_for(2s), std::future_status::ready);
    EXPECT_LT(Clock::now() - cancelled_at, 500ms);
    auto r = scanning.get();
    // A cancelled scan is a success with a shorter list, not an error.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(unit_lines(*r), (std::vector<std::string>{"1: registers - Modbus device: Acme PM-100, 1.2"}));
    // Nothing left to cancel.
    EXPECT_EQ(test::call(dispatcher, "scan_cancel", "{}")->dump(), R"({"cancelled":0})");
}

TEST_F(ScanPeers, RangeProbeSplitsOnExceptionsWithinItsBudget) {
    auto device = raw_peer("gateway", {"--units", "1", "--ranges", "0-99,1000-1049,3000-3199"});
    ASSERT_TRUE(device.port);
    // An open JSON object ending in a comma; each call below adds its own members and the closing
    // brace.
    const std::string head = R"({"host": "127.0.0.1", "port": )" + std::to_string(device.port) + R"(, "unit_id": 1, )";
    // Asking the 4000 offsets one by one would take 4000 requests, so 400 are enough only if
    // blocks are read and split where the device refuses. The edges must still be exact, such as
    // 1049 and not the end of some block.
    auto r = test::call(dispatcher, "probe_ranges", head + R"("first": 0, "last": 3999, "max_requests": 400})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->at("ranges").dump(),
              R"([{"first":0,"last":99},{"first":1000,"last":1049},{"first":3000,"last":3199}])");
    EXPECT_EQ(r->at("unprobed").dump(), "[]");
    EXPECT_LE(r->at("requests").get<int>(), 400);

    // A small budget names what it could not reach, and claims nothing the device refuses.
    r = test::call(dispatcher, "probe_ranges", head + R"("first": 0, "last": 3999, "max_requests": 10})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->at("requests").get<int>(), 10);
    EXPECT_NE(r->at("unprobed").dump(), "[]");
    // With 10 requests the ranges may be incomplete, but each must lie wholly inside one the
    // device has; a range across a gap would claim refused offsets.
    for (const auto& range : r->at("ranges")) {
        const int first = range.at("first"), last = range.at("last");
        EXPECT_TRUE((last <= 99) || (first >= 1000 && last <= 1049) || (first >= 3000 && last <= 3199)) << range;
    }

    r = test::call(dispatcher, "probe_ranges", head + R"("area": "coil", "first": 0, "last": 10})");
    ASSERT_FALSE(r.ok());
    // Exception 01 rejects the function itself, so splitting further cannot help and the probe
    // fails as a whole.
    EXPECT_EQ(r.error(), "The device refuses function 1 (exception 01)");
}

// Words laid out by pymodbus's own payload builder.
std::vector<std::uint16_t> pymodbus_words(const std::string& type, const std::string& order, double value) {
    char text[32];
    // Integer types, int32 and uint32 alike, are written without a decimal point, as in "-123456".
    // For floats, 17 significant digits carry a double over without loss.
    std::snprintf(text, sizeof text, type.find("int") != std::string::npos ? "%.0f" : "%.17g", value);
    test::ChildProcess py({"/usr/bin/python3", "-c",
                           "import sys; sys.path.insert(0, sys.argv[1]); from pymodbus_slave import words_of; "
                           "print(*words_of(sys.argv[2], sys.argv[3], sys.argv[4]))",
                           kPeers, type, order, text});
    std::vector<std::uint16_t> words;
    auto line = py.read_line(15s);
    // An empty result means that the Python side printed nothing in time.
    if (!line) return words;
    std::istringstream in(*line);
    for (unsigned w; in >> w;) words.push_back(static_cast<std::uint16_t>(w));
    return words;
}

TEST_F(ScanPeers, WordOrderGuessFindsTheOrderPymodbusWrote) {
    struct Case {
        const char* type;  // as written; the guess is told it unless `told` is false
        double value;
        bool told;
    };
    const Case cases[] = {
        {"float32", 230.5, true}, {"float32", 49.98, false}, {"float32", 0.0125, true},
        {"int32", -123456, true}, {"uint32", 123456, true}, {"float64", 400.25, true}, {"float64", 59.9, false},
    };
    for (const auto& c : cases)
        for (const char* order : {"big", "little", "swapped", "little_swapped"}) {
            const auto words = pymodbus_words(c.type, order, c.value);
            ASSERT_FALSE(words.empty());
            Json args{{"words", words}};
            // Without a type the guess must find it as well as the order, as for 49.98, where
            // float32 has to win by itself.
            if (c.told) args["type"] = c.type;
            auto r = test::call(dispatcher, "guess_word_order", args.dump());
            ASSERT_TRUE(r.ok()) << r.error();
            const Json& best = r->at(0);
            EXPECT_TRUE(best.at("best").get<bool>()) << c.type << " " << order;
            EXPECT_EQ(best.at("order"), order) << c.type << " " << c.value << ": " << r->dump();
            EXPECT_EQ(best.at("type"), c.type) << c.type << " " << c.value << ": " << r->dump();
            // A tolerance of one part in a thousand, since float32 cannot hold 49.98 exactly. It
            // grows with the value, so 0.0125 is held to about 0.00001.
            EXPECT_NEAR(best.at("value").get<double>(), c.value, 1e-3 * std::abs(c.value));
        }
}

TEST_F(ScanPeers, WordOrderGuessUsesHowTheValueMovedBetweenPolls) {
    // A counter-like value of no known quantity: alone, two orders look alike; over three
    // polls only the right one moves smoothly.
    Json polls = Json::array();
    // As float32 these are 0x44BB8000, 0x44BB9000 and 0x44BBA800: the high word stays and the low
    // word moves. An order that takes the moving word for the high one changes sign and exponent
    // bits, so its values jump by large factors instead of creeping.
    for (double v : {1500.0, 1500.5, 1501.25}) polls.push_back(pymodbus_words("float32", "little", v));
    auto r = test::call(dispatcher, "guess_word_order", Json{{"words", polls}, {"type", "float32"}}.dump());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->at(0).at("order"), "little") << r->dump();
    EXPECT_NE(r->at(0).at("reason").get<std::string>().find("moved smoothly over 3 polls"), std::string::npos)
        << r->dump();

    // The words come either as one flat list, a single poll, or as a list of polls. The rows
    // refuse an empty list, a count that fits no type, polls of unequal length and a type that
    // needs another count.
    for (const auto& [args, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"words": []})", "No words to guess from"},
             {R"({"words": [1, 2, 3]})", "3 words make no value: give 1, 2 or 4"},
             {R"({"words": [[1, 2], [3]]})", "Every poll needs the same number of words"},
             {R"({"words": [1, 2], "type": "float64"})", "float64 needs 4 words, not 2"},
         }) {
        auto bad = test::call(dispatcher, "guess_word_order", args);
        ASSERT_FALSE(bad.ok()) << args;
        EXPECT_EQ(bad.error(), error) << args;
    }
}

}  // namespace
}  // namespace qv
