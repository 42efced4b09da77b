// The serial line below the RTU sessions: its settings as the page sends them, the
// timing of characters and silences, opening a port (with the system's reason when it
// cannot be opened), bytes both ways on a pseudo-terminal, and the list of ports.
#include <cerrno>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "modbus/serial/line_timing.hpp"
#include "modbus/serial/port_errors.hpp"
#include "modbus/serial/port_list.hpp"
#include "modbus/serial/serial_port.hpp"
#include "support/pseudo_terminal.hpp"

namespace qv::modbus {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A text to read and the whole message expected for it, compared for equality.
struct ConfigCase {
    const char* json;
    const char* error;  // "" when it reads
};

// The full record differs from the defaults in every line setting, so a field that was read but
// not stored would show up as its default.
TEST(SerialConfigJson, ReadsThePagesRecordWithDefaultsAndNamesWhatIsWrong) {
    auto full = json::read_text<SerialConfig>(
        R"({"port_name": "/dev/ttyUSB0", "baud_rate": 19200, "data_bits": 7, "stop_bits": 2, "parity": "odd"})");
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->port_name, "/dev/ttyUSB0");
    EXPECT_EQ(full->baud_rate, 19200u);
    EXPECT_EQ(full->data_bits, 7);
    EXPECT_EQ(full->stop_bits, 2);
    EXPECT_EQ(full->parity, Parity::Odd);
    // Baud rate, then data bits, the parity's letter and stop bits.
    EXPECT_EQ(short_text(*full), "19200 7O2");

    // Only the port's name is required; the rest falls back to 9600 baud, 8 data bits, no parity
    // and 1 stop bit.
    auto bare = json::read_text<SerialConfig>(R"({"port_name": "COM3"})");
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_EQ(short_text(*bare), "9600 8N1");
    // Compared as text, so the order of the keys counts too. The port's name is not among the line
    // settings.
    EXPECT_EQ(line_settings_json(*bare).dump(), R"({"baud_rate":9600,"data_bits":8,"stop_bits":1,"parity":"none"})");

    // A wrong type, a value out of range and a repeated field each have their own message. Parity
    // names are case-sensitive, so `Even` is unknown. A baud rate of -9600 fails as no u32, while
    // 0 is a u32 and fails the rule that it be above 0.
    const ConfigCase bad[] = {
        {R"({"baud_rate": 9600})", "missing field `port_name`"},
        {R"({"port_name": "p", "data_bits": 9})", "invalid value: integer `9`, expected 7 or 8"},
        {R"({"port_name": "p", "stop_bits": 0})", "invalid value: integer `0`, expected 1 or 2"},
        {R"({"port_name": "p", "stop_bits": 1.5})", "invalid type: floating point `1.5`, expected u8"},
        {R"({"port_name": "p", "parity": "Even"})", "unknown variant `Even`, expected one of `none`, `even`, `odd`"},
        {R"({"port_name": "p", "baud_rate": 0})", "invalid value: integer `0`, expected a baud rate above 0"},
        {R"({"port_name": "p", "baud_rate": -9600})", "invalid value: integer `-9600`, expected u32"},
        {R"({"port_name": "p", "port_name": "q"})", "duplicate field `port_name`"},
        {R"("p")", "invalid type: string \"p\", expected struct SerialConfig"},
    };
    for (const auto& c : bad) {
        auto r = json::read_text<SerialConfig>(c.json);
        ASSERT_FALSE(r.ok()) << c.json;
        EXPECT_EQ(r.error(), c.error) << c.json;
    }
}

// The parameters are ordered by how often the tests vary them, not as in SerialConfig, which takes
// data bits, stop bits and then parity: line(9600, Parity::Odd, 2, 7) is 7O2.
SerialConfig line(std::uint32_t baud, Parity parity = Parity::None, std::uint8_t stop = 1, std::uint8_t data = 8) {
    return SerialConfig{"", baud, data, stop, parity};
}

// A character is one start bit, the data bits, a parity bit if there is parity, and the stop bits:
// 8N1 is 1 + 8 + 0 + 1 = 10, and 7O2 is 1 + 7 + 1 + 2 = 11.
TEST(LineTiming, CharactersCountTheirFramingBitsAndSilencesStopShrinkingAbove19200) {
    EXPECT_EQ(bits_per_character(line(9600)), 10u);
    EXPECT_EQ(bits_per_character(line(9600, Parity::Even)), 11u);
    EXPECT_EQ(bits_per_character(line(9600, Parity::None, 2)), 11u);
    EXPECT_EQ(bits_per_character(line(9600, Parity::Odd, 2, 7)), 11u);

    EXPECT_EQ(character_time(line(9600)), 1'041'666ns);
    // The silence is 3.5 characters: 35 bits at 9600 baud are 3,645,833 ns, fractions cut off. It
    // has to be worked out from the bits, as 3.5 times the already rounded character time would
    // give 3,645,831.
    EXPECT_EQ(inter_frame_silence(line(9600)), 3'645'833ns);
    EXPECT_EQ(inter_frame_silence(line(1200, Parity::Even)), 32'083'333ns);
    EXPECT_EQ(inter_frame_silence(line(19200)), 1'822'916ns);
    // Above 19200 baud the silence is fixed. Here 3.5 characters would last only about 911 us.
    EXPECT_EQ(inter_frame_silence(line(38400)), 1750us);
    EXPECT_EQ(inter_frame_silence(line(115200)), 1750us);
    // A read of 10 registers at 115200 8N1: 8 bytes out, 25 back.
    EXPECT_EQ(frame_time(line(115200), 33), 2'864'583ns);
}

// The error numbers are passed in directly, so no device is needed. EACCES brings a hint with the
// group's name and EBUSY one about another program; ENOENT and ENOTTY stand without a hint.
TEST(PortErrors, CarryTheSystemsReasonAndAHintWhereOneHelps) {
    EXPECT_EQ(open_error_text("/dev/ttyUSB0", EACCES, "dialout"),
              "Cannot open /dev/ttyUSB0: Permission denied; add the user to the dialout group and log "
              "in again");
    EXPECT_EQ(open_error_text("/dev/ttyS0", EACCES, "uucp"),
              "Cannot open /dev/ttyS0: Permission denied; add the user to the uucp group and log in "
              "again");
    EXPECT_EQ(open_error_text("/dev/ttyS0", EACCES), open_error_text("/dev/ttyS0", EACCES, "dialout"));
    EXPECT_EQ(open_error_text("/dev/ttyUSB0", EBUSY),
              "Cannot open /dev/ttyUSB0: Device or resource busy; another program is using the port");
    EXPECT_EQ(open_error_text("/dev/ttyUSB7", ENOENT), "Cannot open /dev/ttyUSB7: No such file or directory");
    EXPECT_EQ(configure_error_text("/tmp/x", ENOTTY), "Cannot configure /tmp/x: Inappropriate ioctl for device");
}

// Nothing runs io by itself: asynchronous work on a port moves only while a test calls run_for.
struct PortFixture : ::testing::Test {
    asio::io_context io;
    Result<SerialPort> open(SerialConfig c) { return SerialPort::open(c, io.get_executor()); }
};

// The refusals come from different stages: a missing path fails to open, a plain file opens but
// takes no terminal settings, and a held port fails on its lock.
TEST_F(PortFixture, RefusesWhatIsNotAFreeTerminalWithTheSystemsReason) {
    EXPECT_EQ(open({"/nonexistent/ttyUSB9"}).error(),
              "Cannot open /nonexistent/ttyUSB9: No such file or directory");

    const fs::path dir = test::make_temp_dir("qv-port-");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is opened as a port.
    std::ofstream(dir / "plain") << "x";
    EXPECT_EQ(open({(dir / "plain").string()}).error(),
              "Cannot configure " + (dir / "plain").string() + ": Inappropriate ioctl for device");
    fs::remove_all(dir);

    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_EQ(open({pty.name(), 12345}).error(), "Unsupported baud rate 12345");

    // Kept in a variable so that the port stays held during the second attempt. That it opens at
    // all also shows that the refused baud rate above left the terminal free.
    auto first = open({pty.name()});
    ASSERT_TRUE(first.ok()) << first.error();
    // Even for root, whom the exclusive mode lets through, the lock keeps a second user out.
    EXPECT_EQ(open({pty.name()}).error(), "Cannot open " + pty.name() +
                                              ": Resource temporarily unavailable; another program is "
                                              "using the port");
    // `first` still exists after this, so it is close() and not the destructor that has to release
    // the lock.
    ASSERT_TRUE(first->close().ok());
    EXPECT_TRUE(open({pty.name()}).ok()) << "closing the port releases it";
}

TEST_F(PortFixture, SetsTheBaudRateAndAcceptsAParityFlagThePseudoTerminalDrops) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    auto port = open(SerialConfig{pty.name(), 19200, 8, 1, Parity::Even});
    ASSERT_TRUE(port.ok()) << port.error();
    // Asked of the pseudo-terminal rather than of the port's own config, which would only repeat
    // what it was given.
    EXPECT_EQ(pty.baud_rate(), 19200u);
    ASSERT_TRUE(port->set_line(SerialConfig{"ignored: the port keeps its name", 115200, 7, 2, Parity::Odd}).ok());
    EXPECT_EQ(pty.baud_rate(), 115200u);
    EXPECT_EQ(port->config().port_name, pty.name());
    EXPECT_EQ(port->set_line(line(31250)).error(), "Unsupported baud rate 31250");
    EXPECT_EQ(port->config().baud_rate, 115200u) << "a refused change keeps the settings";
}

TEST_F(PortFixture, CarriesEveryByteValueBothWays) {
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    auto port = open({pty.name(), 115200});
    ASSERT_TRUE(port.ok()) << port.error();

    // Raw mode: no byte is translated, swallowed or echoed (0x11/0x13 are XON/XOFF, 0x0D CR).
    std::vector<std::uint8_t> all(256);
    // The counter is wider than a byte: a std::uint8_t would wrap from 255 to 0 and the loop would
    // not end.
    for (unsigned i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);

    std::promise<boost::system::error_code> wrote;
    // The coroutine refers to the test's locals, so they must outlive it. The promise carries its
    // error code out.
    asio::co_spawn(io, [&]() -> Task<void> { wrote.set_value(co_await port->write(all)); }, asio::detached);
    // The write has to end within this run, since nothing drives io afterwards and get() below
    // waits for the promise.
    io.run_for(1s);
    // Once io has run out of work it counts as stopped, and without restart() the next run_for
    // would return at once.
    io.restart();
    EXPECT_FALSE(wrote.get_future().get());
    EXPECT_EQ(pty.read(2s, all.size()), all);

    pty.write(all);
    std::vector<std::uint8_t> got;
    asio::co_spawn(
        io,
        [&]() -> Task<void> {
            // The bytes arrive in pieces of at most 64, so 256 of them take four rounds or more.
            while (got.size() < all.size()) {
                // Named first, not awaited in the condition: README "g++ 12 and coroutines".
                const auto failed = co_await port->wait_readable();
                // An error ends the loop with `got` too short, and the comparison after the run
                // reports it.
                if (failed) break;
                std::uint8_t buf[64];
                boost::system::error_code ec;
                const std::size_t n = port->read_available(buf, ec);
                if (ec) break;
                got.insert(got.end(), buf, buf + n);
            }
        },
        asio::detached);
    io.run_for(2s);
    EXPECT_EQ(got, all);
    EXPECT_TRUE(pty.read(100ms).empty()) << "nothing echoed back";
}

// A device tree in a temp directory: what the kernel shows under sys and udev under dev.
struct FakeTree {
    // Declared before roots, which is built from it; members are initialised in the order of their
    // declaration.
    fs::path root = test::make_temp_dir("qv-ports-");
    DeviceRoots roots{root / "dev", root / "sys"};

    FakeTree() {
        fs::create_directories(roots.dev / "serial" / "by-id");
        fs::create_directories(roots.sys / "class" / "tty");
    }
    ~FakeTree() { fs::remove_all(root); }

    // An ordinary empty file plays the device node.
    void node(const std::string& name) { std::ofstream(roots.dev / name) << ""; }
    // Without a uart_type there is no `type` file, and with device false no `device` entry, so
    // each hint the kernel gives can be missing on its own.
    void kernel(const std::string& name, std::optional<int> uart_type, bool device = true) {
        const fs::path e = roots.sys / "class" / "tty" / name;
        fs::create_directories(e);
        if (device) fs::create_directories(e / "device");
        if (uart_type) std::ofstream(e / "type") << *uart_type << "\n";
    }
    // The link is relative to its own directory: two levels up from dev/serial/by-id is dev.
    // Creating it does not check the target, so it may dangle.
    void by_id(const std::string& link, const std::string& target) {
        fs::create_symlink("../../" + target, roots.dev / "serial" / "by-id" / link);
    }
    std::string dev(const std::string& name) const { return (roots.dev / name).string(); }
};

TEST(SerialPortList, RealUartsUsbAdaptersAndTheirStableNamesInNaturalOrder) {
    FakeTree t;
    for (const char* n : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyS3", "ttyUSB10", "ttyUSB2", "ttyACM0", "tty0",
                          "ttyAMA0", "console"})
        t.node(n);
    t.kernel("ttyS0", 4);            // a 16550A
    t.kernel("ttyS1", 0);            // reserved by the driver, no chip
    t.kernel("ttyS2", std::nullopt); // a driver that tells no type
    t.kernel("ttyS10", 4);
    t.kernel("ttyS3", 4, false);     // no device behind it
    t.kernel("ttyS4", 4);            // no node in dev
    // ttyUSB10 gets no such entry and is still expected in the list: the kernel's word is needed
    // for ttyS names, not for USB ones.
    t.kernel("ttyUSB2", std::nullopt);
    // Has the same entries as ttyS2 and yet stays out, so here the name decides.
    t.kernel("tty0", std::nullopt);
    t.by_id("usb-FTDI_FT232R_A1B2-if00-port0", "ttyUSB2");
    t.by_id("usb-Gone_Adapter-if00", "ttyUSB9");  // dangling: its device went away

    // Numbers sort by value, so ttyS2 comes before ttyS10. The kinds keep a fixed order, with the
    // stable names last, and the adapter at ttyUSB2 appears under both of its names.
    EXPECT_EQ(list_serial_ports(t.roots),
              (std::vector<std::string>{t.dev("ttyS0"), t.dev("ttyS2"), t.dev("ttyS10"), t.dev("ttyUSB2"),
                                        t.dev("ttyUSB10"), t.dev("ttyACM0"),
                                        t.dev("serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0")}));
}

TEST(SerialPortList, EmptyWhenNothingIsThere) {
    // Missing directories give an empty list, not an error.
    EXPECT_TRUE(list_serial_ports({"/nonexistent/dev", "/nonexistent/sys"}).empty());
    FakeTree t;
    t.node("ttyS0");  // without the kernel's word there is no telling a real UART
    EXPECT_TRUE(list_serial_ports(t.roots).empty());
}

}  // namespace
}  // namespace qv::modbus
