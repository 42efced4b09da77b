// Modbus/TCP Security against Debian's pymodbus over TLS, with certificates made by
// openssl for the test (tests/peers/make_test_pki.sh): our slave with pymodbus's TLS
// master (roles allowed and refused, certificates missing, expired or from another CA),
// and our master with pymodbus's TLS slave (the CA checked, an accepted fingerprint, the
// slave's name shown, the traffic marked as taken from inside TLS).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modbus/types/json_forms.hpp"
#include "support/child_process.hpp"
#include "support/pymodbus_master.hpp"
#include "support/pymodbus_slave.hpp"
#include "support/slave_harness.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Made once for the whole file; openssl takes a second or two.
const fs::path& pki() {
    // The static is filled by the first call, so the script runs once and later calls only hand
    // back the folder. A failed script is recorded as a test failure but the path is still
    // returned, so the tests that follow then fail on files that do not exist. The process id
    // keeps two runs at the same time in separate folders.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("quorvik-tls-test-" + std::to_string(::getpid()));
        const std::string cmd = std::string(QV_PEERS_DIR) + "/make_test_pki.sh " + d.string() + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not make the test certificates";
        return d;
    }();
    return dir;
}

// Asking for a name is what makes the certificates on first use. The file is not checked to exist.
std::string file(const std::string& name) { return (pki() / name).string(); }

// Builds the folder's name again instead of calling pki(), which would run openssl just to delete
// the result when no test had needed a certificate. The two expressions must therefore stay the
// same. The error_code overload keeps a folder that was never made from throwing.
struct PkiCleanup : ::testing::Environment {
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(fs::temp_directory_path() / ("quorvik-tls-test-" + std::to_string(::getpid())), ignored);
    }
};
// Runs during static initialisation, before the tests start. GoogleTest owns the environment from
// here on and deletes it itself, so it must not be freed here.
[[maybe_unused]] const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new PkiCleanup);

// The slave config's "tls" member, for SlaveHarness::start.
std::string slave_tls(bool require_client_cert = true, const std::string& cert = "slave") {
    const json tls{{"ca_file", file("ca.pem")},
                   {"cert_file", file(cert + ".pem")},
                   {"key_file", file(cert + ".key")},
                   {"require_client_cert", require_client_cert}};
    // A bare member without outer braces, to be placed among the other members of the slave's
    // config. dump() does the quoting of the paths.
    return "\"tls\": " + tls.dump();
}

// The first read shows the state before the write, the last one whether the write took effect: on
// a fresh slave that is [0, 0] and then [0, 77] if writing is allowed, [0, 0] twice if not.
const json read_write_read = json::parse(R"([{"op": "read", "at": 0, "count": 2},
                                             {"op": "write1", "at": 1, "value": 77},
                                             {"op": "read", "at": 0, "count": 2}])");

// pymodbus's TLS master with the named client certificate ("" for none) runs the steps.
std::vector<json> tls_master(std::uint16_t port, const std::string& client, const json& steps = read_write_read) {
    std::vector<std::string> argv{"/usr/bin/python3", std::string(QV_PEERS_DIR) + "/pymodbus_tls_master.py",
                                  std::to_string(port), steps.dump(), file("ca.pem")};
    // Certificate and key go together or not at all; without them the script gets only the port,
    // the steps and the CA.
    if (!client.empty()) {
        argv.push_back(file(client + ".pem"));
        argv.push_back(file(client + ".key"));
    }
    test::ChildProcess peer(argv);
    std::vector<json> out;
    while (auto line = peer.read_line(15s)) out.push_back(json::parse(*line));
    // A refused connection or step comes back as a line of JSON, with exit code 0 all the same.
    // Another code means that the script itself broke, not that the slave said no.
    EXPECT_EQ(peer.wait(5s), 0);
    return out;
}

// Finds the part anywhere in a message, for texts whose beginning or end the test does not fix. It
// looks before it checks the clock, so a message that is already there is found at once, and a
// missing one costs about five seconds.
bool has_message_containing(test::SlaveHarness& h, const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        for (auto& m : h.messages())
            if (m.find(part) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
}

// All three masters talk to the same slave one after the other, and the order of the cases
// matters: the writer comes first and leaves 77 in register 1, which the two read-only masters
// then have to find both before and after their refused write.
TEST(TlsSlave, ARoleThatNamesWritingWritesAndAReadRoleOrNoRoleOnlyReads) {
    test::SlaveHarness h;
    const auto port = h.start(10, "127.0.0.1", slave_tls());
    ASSERT_NE(port, 0);
    struct Case {
        std::string cert;
        bool writes;
        std::string admitted;
    };
    for (const Case& c : {Case{"writer", true, R"(TLS master 127.0.0.1: "ops-panel", role "operator", may write)"},
                          Case{"reader", false, R"(TLS master 127.0.0.1: "viewer", role "read", read-only)"},
                          Case{"norole", false, R"(TLS master 127.0.0.1: "anonymous", no role, read-only)"}}) {
        SCOPED_TRACE(c.cert);
        const auto results = tls_master(port, c.cert);
        ASSERT_EQ(results.size(), 3u);
        // Only the writer meets the fresh table, so it reads [0, 0]; the later cases read [0, 77].
        EXPECT_EQ(results[0]["registers"], json({0, c.writes ? 0 : 77})) << results[0];
        if (c.writes) {
            // Function code 6, write single register: the normal answer to write1, as against an
            // exception.
            EXPECT_EQ(results[1]["fc"], 6) << results[1];
            EXPECT_EQ(results[2]["registers"], json({0, 77})) << results[2];
        } else {
            // Exception 1 is Modbus's illegal function: the role forbids the kind of request,
            // whatever its address or value.
            EXPECT_EQ(results[1]["exception"], 1) << results[1];
            EXPECT_EQ(results[2]["registers"], json({0, 77})) << "the writer's value stays";
            // Both read-only masters cause the same text, so the second one has to wait for its
            // second occurrence; with 1 it would be satisfied by the reader's message.
            EXPECT_TRUE(h.wait_message("Write refused (read-only): holding register 1 = 77", c.cert == "reader" ? 1 : 2));
        }
        EXPECT_TRUE(h.wait_message(c.admitted)) << c.admitted;
    }
}

// One slave refuses all three in turn, which also shows that a failed handshake does not stop it
// from taking the next connection. The reasons for the expired and the foreign certificate end in
// OpenSSL's own verification texts.
TEST(TlsSlave, AMasterWithoutAGoodCertificateIsRefusedAtTheHandshakeWithTheReason) {
    test::SlaveHarness h;
    const auto port = h.start(10, "127.0.0.1", slave_tls());
    ASSERT_NE(port, 0);
    for (const auto& [cert, reason] :
         {std::pair<std::string, std::string>{"", "the master presented no certificate, and one is required"},
          {"master-expired", "the master's certificate was refused: certificate has expired"},
          {"stranger", "the master's certificate was refused: unable to get local issuer certificate"}}) {
        SCOPED_TRACE(cert);
        const auto results = tls_master(port, cert);
        ASSERT_FALSE(results.empty());
        // Only the first result is looked at: how many lines the script prints after a failure is
        // left open.
        EXPECT_TRUE(results[0].contains("error")) << results[0];
        EXPECT_TRUE(has_message_containing(h, "TLS master 127.0.0.1 refused: TLS handshake with the master failed: " +
                                                  reason))
            << reason;
    }
    const auto status = h.cmd("slave_status");
    ASSERT_TRUE(status);
    // Asked once after the loop, so the zero covers all three masters.
    EXPECT_EQ(json(status.value())["requests"], 0) << "no refused master reached the tables";
}

// The plain master sends a Modbus header where the slave expects the start of a TLS handshake. The
// slave has to turn that into a message an operator can act on, and the master must see an error,
// not an answer.
TEST(TlsSlave, APlainModbusMasterIsToldTheSlaveSpeaksTls) {
    test::SlaveHarness h;
    const auto port = h.start(10, "127.0.0.1", slave_tls());
    ASSERT_NE(port, 0);
    const auto results = test::run_pymodbus_steps("pymodbus_master.py", std::to_string(port),
                                                  json::parse(R"([{"op": "read", "at": 0, "count": 2}])"));
    ASSERT_FALSE(results.empty());
    EXPECT_TRUE(results[0].contains("error")) << results[0];
    EXPECT_TRUE(has_message_containing(
        h, "TLS master 127.0.0.1 refused: TLS handshake with the master failed: the master does not speak TLS 1.2 or 1.3"));
}

// Leaving out the certificate requirement opens reading only: a master without a certificate has
// no role, and so is treated like one whose certificate names none. The slave is new, hence [0, 0]
// in the first read.
TEST(TlsSlave, WithoutRequiredCertificatesAMasterWithNoneMayReadButNotWrite) {
    test::SlaveHarness h;
    const auto port = h.start(10, "127.0.0.1", slave_tls(false));
    ASSERT_NE(port, 0);
    const auto results = tls_master(port, "");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0]["registers"], json({0, 0})) << results[0];
    EXPECT_EQ(results[1]["exception"], 1) << results[1];
    EXPECT_TRUE(h.wait_message("TLS master 127.0.0.1: no certificate, read-only"));
}

TEST(TlsSlave, SettingsThatCannotWorkAreRefusedBeforeItListens) {
    test::SlaveHarness h;
    // Each of these settings is meant to fail for one reason. This one lacks the CA file as well,
    // so it also fixes that the missing key is reported first.
    const std::string no_key = R"("tls": {"cert_file": ")" + file("slave.pem") + R"("})";
    // Does not mention require_client_cert, and the error expected below shows that it then counts
    // as true.
    const std::string no_ca = R"("tls": {"cert_file": ")" + file("slave.pem") + R"(", "key_file": ")" +
                              file("slave.key") + R"("})";
    // Switches the client certificates off, as the next two do, so that the missing CA file cannot
    // be the error that is reported. Both files are good by themselves; they just belong to
    // different certificates.
    const std::string wrong_key = R"("tls": {"cert_file": ")" + file("slave.pem") + R"(", "key_file": ")" +
                                  file("writer.key") + R"(", "require_client_cert": false})";
    const std::string missing = R"("tls": {"cert_file": "/nonexistent/slave.pem", "key_file": ")" +
                                file("slave.key") + R"(", "require_client_cert": false})";
    const std::string encrypted = R"("tls": {"cert_file": ")" + file("slave.pem") + R"(", "key_file": ")" +
                                  file("slave-encrypted.key") + R"(", "require_client_cert": false})";
    // Compared by their beginnings: the texts that end in a colon go on with a cause that the test
    // does not fix.
    for (const auto& [more, error] : {
             std::pair<std::string, std::string>{encrypted, "The key file " + file("slave-encrypted.key") +
                                                                " holds no usable private key: "},
             {no_key, "A TLS slave needs its certificate file and its key file"},
             {no_ca, "A TLS slave that requires master certificates needs the CA file that signs them"},
             {wrong_key, "The key file " + file("writer.key") + " does not belong to the certificate " +
                             file("slave.pem")},
             {missing, "Cannot read the certificate file /nonexistent/slave.pem: "}}) {
        auto r = h.cmd("slave_start", test::SlaveHarness::config(test::free_tcp_port(), 10, "127.0.0.1", more));
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with(error)) << r.error();
        // PRIVATE KEY is part of the header line of a PEM key, so finding it would mean that the
        // file's content had got into the message.
        EXPECT_EQ(r.error().find("PRIVATE KEY"), std::string::npos) << "no key material in an error";
    }
}

// --- our master, pymodbus's TLS slave ---

class PymodbusTlsSlave {
public:
    // cert: the slave's certificate's name in the test's files; ca: require master
    // certificates signed by it ("" for none); version "1.2": offer TLS 1.2 only.
    PymodbusTlsSlave(const std::string& cert, const std::string& ca = "", const std::string& version = "")
        : child_(argv(cert, ca, version)) {
        // Blocks until the script reports the port it listens on, so a test can connect as soon as
        // the constructor returns. ASSERT macros cannot be used in a constructor, hence
        // ADD_FAILURE and a port left at 0, which every test checks before it goes on.
        auto line = child_.read_line(15s);
        unsigned port = 0;
        if (!line || std::sscanf(line->c_str(), "listening %u", &port) != 1) {
            ADD_FAILURE() << "pymodbus TLS slave did not start: " << (line ? *line : "(no output)");
            return;
        }
        port_ = static_cast<std::uint16_t>(port);
    }
    std::uint16_t port() const { return port_; }

private:
    // Static because it runs while child_ is being initialised, before the rest of the object
    // exists.
    static std::vector<std::string> argv(const std::string& cert, const std::string& ca, const std::string& version) {
        std::vector<std::string> a{"/usr/bin/python3", std::string(QV_PEERS_DIR) + "/pymodbus_tls_slave.py",
                                   R"({"holding": [{"at": 0, "words": [4242, 7]}]})", file(cert + ".pem"),
                                   file(cert + ".key")};
        // The dash holds the CA's place, since the script takes its arguments by position and a
        // version may follow.
        a.push_back(ca.empty() ? "-" : file(ca + ".pem"));
        if (!version.empty()) a.push_back(version);
        return a;
    }
    test::ChildProcess child_;
    std::uint16_t port_ = 0;
};

// The dispatcher is made from the pool, the state and the sink, so it is declared after them and
// destroyed before them.
struct TlsMaster : ::testing::Test {
    test::RecordingSink sink;
    WorkerPool pool{2};
    AppState state;
    Dispatcher d{pool, state, sink};

    // Passes the tls object on as it is: an empty one still asks for TLS, but with nothing to
    // check the slave against. The time-out of 2000 ms also bounds the wait in the test with the
    // plain slave.
    CommandResult connect(std::uint16_t port, const json& tls) {
        const json args{{"config", {{"ip", "127.0.0.1"}, {"port", port}, {"timeout_ms", 2000}, {"tls", tls}}}};
        return test::call(d, "connect", args.dump());
    }
    // Address 0 holds 4242 in pymodbus's TLS slave, so a good read gives {"Float64": 4242}.
    CommandResult read_first() { return test::call(d, "read_tags", R"({"tags": [{"name": "R", "address": 0}]})"); }
};

TEST_F(TlsMaster, ASlaveSignedByTheCaIsReadAndNamedAndItsTrafficMarkedAsFromInsideTls) {
    PymodbusTlsSlave slave("slave");
    ASSERT_NE(slave.port(), 0);
    auto r = connect(slave.port(), {{"ca_file", file("ca.pem")}});
    ASSERT_TRUE(r) << r.error();
    // The second event carries the outcome of the attempt, and with it the text checked below.
    auto states = test::wait_for_events(sink, "connection-state", 2);
    ASSERT_EQ(states.size(), 2u);
    const std::string detail = states[1]["detail"];
    EXPECT_TRUE(detail.starts_with("Connected to 127.0.0.1:" + std::to_string(slave.port()) +
                                   " over TLS: \"quorvik-test-slave\" (TLSv1.3, SHA-256 "))
        << detail;

    auto read = read_first();
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(json(read.value())[0], json({{"Float64", 4242}})) << json(read.value());
    auto traffic = test::wait_for_events(sink, "traffic-log", 2);
    ASSERT_EQ(traffic.size(), 2u);
    EXPECT_EQ(traffic[0]["medium"], "tls");
    // The frame is text with three characters to a byte, so 18 skips the six bytes of transaction,
    // protocol and length. What stays is unit 1, function 3, two data bytes and 0x1092, which is
    // 4242.
    EXPECT_EQ(traffic[1]["frame"].get<std::string>().substr(18), "01 03 02 10 92") << "the decrypted Modbus frame";
}

// The two cases fail for different reasons: the first certificate is out of date under the right
// CA, the second is good but is checked against a CA that did not sign it.
TEST_F(TlsMaster, ASlaveTheCaDoesNotVouchForIsRefusedWithTheReason) {
    PymodbusTlsSlave expired("slave-expired");
    ASSERT_NE(expired.port(), 0);
    PymodbusTlsSlave good("slave");
    ASSERT_NE(good.port(), 0);
    for (const auto& [port, ca, reason] : {
             std::tuple<std::uint16_t, std::string, std::string>{expired.port(), "ca", "certificate has expired"},
             {good.port(), "other-ca", "unable to get local issuer certificate"}}) {
        SCOPED_TRACE(reason);
        auto r = connect(port, {{"ca_file", file(ca + ".pem")}});
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("TLS handshake with the slave failed: the slave's certificate was refused: " + reason),
                  std::string::npos)
            << r.error();
    }
}

TEST_F(TlsMaster, WithoutACaTheFingerprintShownIsAcceptedOnceGivenAndAnotherRefused) {
    PymodbusTlsSlave slave("slave");
    ASSERT_NE(slave.port(), 0);
    // With neither a CA nor a fingerprint the connection is refused, but the error shows the
    // fingerprint that the user may accept.
    auto first = connect(slave.port(), json::object());
    ASSERT_FALSE(first);
    const std::string text = first.error();
    const auto at = text.find("SHA-256 ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("The slave's certificate (\"quorvik-test-slave\", SHA-256 "), std::string::npos) << text;
    EXPECT_NE(text.find("is not trusted: give the CA file that signs it, or accept its fingerprint"), std::string::npos);
    // Skips the 8 characters of "SHA-256 " and takes the 32 bytes of the digest: 64 hex digits and
    // the 31 colons between them make 95.
    const std::string fingerprint = text.substr(at + 8, 95);

    // The same digest as other tools may write it, 64 small digits without colons, has to match
    // too. The cast is needed because tolower is undefined for a negative char.
    std::string lower_bare;
    for (char c : fingerprint)
        if (c != ':') lower_bare += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto accepted = connect(slave.port(), {{"server_fingerprint", lower_bare}});
    ASSERT_TRUE(accepted) << accepted.error();
    ASSERT_TRUE(read_first());

    std::string other = fingerprint;
    // Changes one digit to another valid one, so the fingerprint is still well formed and can only
    // be refused because it does not match.
    other[0] = other[0] == 'A' ? 'B' : 'A';
    auto refused = connect(slave.port(), {{"server_fingerprint", other}});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("is not the one accepted (SHA-256 " + other + ")"), std::string::npos)
        << refused.error();
}

// Under TLS 1.3 the master's handshake ends before the slave judges its certificate;
// under 1.2 the slave refuses within it. Either way the connect says what is missing.
TEST_F(TlsMaster, ASlaveThatRequiresAMasterCertificateGetsOneOrSaysItWantsOne) {
    for (const std::string version : {"", "1.2"}) {
        SCOPED_TRACE(version.empty() ? "TLS 1.3" : "TLS 1.2");
        // A new slave for each version, demanding a master certificate signed by the test's CA.
        PymodbusTlsSlave slave("slave", "ca", version);
        ASSERT_NE(slave.port(), 0);
        auto bare = connect(slave.port(), {{"ca_file", file("ca.pem")}});
        ASSERT_FALSE(bare);
        EXPECT_EQ(bare.error(), "Connection failed: TLS handshake with the slave failed: the slave requires a "
                                "certificate of this master (a cert_file and key_file)");

        auto with_cert = connect(slave.port(), {{"ca_file", file("ca.pem")},
                                                {"cert_file", file("writer.pem")},
                                                {"key_file", file("writer.key")}});
        ASSERT_TRUE(with_cert) << with_cert.error();
        // The sink keeps the events of both rounds and of the refused attempts, so only connected
        // states are counted and the last of them is read.
        const auto connected = test::wait_for_events(sink, "connection-state", 1, 5s,
                                                     [](const Json& e) { return e["state"] == "connected"; });
        ASSERT_FALSE(connected.empty());
        const std::string detail = connected.back()["detail"];
        EXPECT_NE(detail.find(version.empty() ? "(TLSv1.3," : "(TLSv1.2,"), std::string::npos) << detail;
        // Under TLS 1.3 a refused certificate may show only after the handshake, so an answered
        // read is what proves that the slave took it.
        auto answered = read_first();
        ASSERT_TRUE(answered) << answered.error();
        EXPECT_EQ(json(answered.value())[0], json({{"Float64", 4242}}));
        // The next round uses the same dispatcher with another slave, so this session is ended
        // first.
        ASSERT_TRUE(test::call(d, "disconnect", "{}"));
    }
}

// The plain slave accepts the TCP connection but never answers the TLS greeting, so the time-out
// is all the master has to go by. That is why the text says only that the slave may not speak it.
TEST_F(TlsMaster, APlainModbusSlaveThatWaitsOutTheHandshakeIsNamedAsMaybeNotSpeakingTls) {
    test::PymodbusSlave plain(R"({"holding": [{"at": 0, "words": [1]}]})");
    ASSERT_TRUE(plain.ready());
    auto r = connect(plain.port(), {{"ca_file", file("ca.pem")}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Connection failed: The slave did not answer the TLS handshake within the time-out: it may not "
                         "speak Modbus/TCP Security");
}

// The default port depends on whether tls is present: an empty object is enough for 802, null
// counts as absent and gives 502, and a port that is given wins over both.
TEST(TlsConfig, ATlsConfigWithoutAPortTakesModbusSecurityPort802) {
    for (const auto& [text, port] : {std::pair<std::string, int>{R"({"ip": "127.0.0.1", "tls": {}})", 802},
                                     {R"({"ip": "127.0.0.1", "port": 5802, "tls": {}})", 5802},
                                     {R"({"ip": "127.0.0.1"})", 502},
                                     {R"({"ip": "127.0.0.1", "tls": null})", 502}}) {
        // Written with qv:: because the using declaration above makes plain json mean nlohmann's
        // type in this namespace.
        auto config = qv::json::read_text<modbus::ModbusConfig>(text);
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(config->port, port) << text;
    }
}

}  // namespace
}  // namespace qv
