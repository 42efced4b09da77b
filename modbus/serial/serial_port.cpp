/*
 * Opens a serial device, sets it to raw bytes at the wanted speed and framing, and moves bytes
 * through Asio without blocking. open locks the device before it changes any line setting, and
 * set_line later applies other settings to the same descriptor through the same apply_line.
 * Reading takes two steps: wait_readable sleeps until something is there, read_available fetches
 * it. config_ holds the settings last applied with success.
 */
#include "modbus/serial/serial_port.hpp"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

#include "modbus/link/io_error.hpp"
#include "modbus/serial/port_errors.hpp"

namespace qv::modbus {

namespace {

// termios takes speeds as named constants whose values need not equal the rate, so a rate is
// usable only when it is listed here.
std::optional<speed_t> speed_of(std::uint32_t baud) {
    switch (baud) {
        case 50: return B50;
        case 75: return B75;
        case 110: return B110;
        case 134: return B134;
        case 150: return B150;
        case 200: return B200;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 1800: return B1800;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 500000: return B500000;
        case 576000: return B576000;
        case 921600: return B921600;
        case 1000000: return B1000000;
        case 1152000: return B1152000;
        case 1500000: return B1500000;
        case 2000000: return B2000000;
        case 2500000: return B2500000;
        case 3000000: return B3000000;
        case 3500000: return B3500000;
        case 4000000: return B4000000;
        default: return std::nullopt;
    }
}

// Raw bytes both ways: no echo, no line editing, no translation, no flow control. VMIN 1
// with the descriptor non-blocking: a read of an empty line fails with EAGAIN, so that a
// read of 0 bytes means the line hung up (with VMIN 0 the two would look the same).
Result<void> apply_line(int fd, const SerialConfig& c) {
    const auto speed = speed_of(c.baud_rate);
    if (!speed) return Err{fmt::format("Unsupported baud rate {}", c.baud_rate)};
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return Err{configure_error_text(c.port_name, errno)};
    ::cfmakeraw(&t);
    // The old bits must go first: CSIZE is a field of several bits, and CS7 set over an old CS8
    // would still read as CS8.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    // CLOCAL ignores the modem control lines, which many adapters leave unconnected; without CREAD
    // nothing would be received.
    t.c_cflag |= CLOCAL | CREAD | (c.data_bits == 7 ? CS7 : CS8);
    if (c.stop_bits == 2) t.c_cflag |= CSTOPB;
    // PARENB alone means even parity; PARODD turns it to odd.
    if (c.parity != Parity::None) t.c_cflag |= PARENB;
    if (c.parity == Parity::Odd) t.c_cflag |= PARODD;
    // With INPCK off the driver does not check the parity of input, so a damaged byte still
    // arrives and is left to the frame's CRC.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, *speed);
    ::cfsetospeed(&t, *speed);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return Err{configure_error_text(c.port_name, errno)};

    // tcsetattr succeeds when any one change took; the speed is what must have.
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return Err{configure_error_text(c.port_name, errno)};
    if (::cfgetospeed(&now) != *speed)
        return Err{fmt::format("Cannot configure {}: the port does not take {} baud", c.port_name, c.baud_rate)};
    return {};
}

}  // namespace

bool SerialPort::supports_baud_rate(std::uint32_t baud) { return speed_of(baud).has_value(); }

Result<SerialPort> SerialPort::open(const SerialConfig& config, asio::any_io_executor executor, int* os_error) {
    int ignored = 0;
    int& error_number = os_error ? *os_error : ignored;
    // Stays 0 on success and for failures reported by text alone.
    error_number = 0;
    if (!speed_of(config.baud_rate)) return Err{fmt::format("Unsupported baud rate {}", config.baud_rate)};
    // O_NOCTTY keeps the line from becoming the process's controlling terminal, O_NONBLOCK keeps
    // the open from waiting for a carrier, and O_CLOEXEC keeps programs started later from
    // inheriting the descriptor and, with it, the lock.
    const int fd = ::open(config.port_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_number = errno;
        // The owning group is looked up only when access was denied, where it helps the user.
        const bool denied = error_number == EACCES || error_number == EPERM;
        return Err{open_error_text(config.port_name, error_number, denied ? owning_group(config.port_name) : "")};
    }
    // No object owns the descriptor yet, so each failure from here on has to close it. Callers
    // save errno first, because building the text may change it.
    auto fail = [&](int e, std::string text) {
        error_number = e;
        ::close(fd);
        return Err{std::move(text)};
    };
    // The lock keeps out programs that take it too (ours, pyserial, minicom); the
    // exclusive mode keeps out any later open but root's.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        return fail(e, open_error_text(config.port_name, e));
    }
    // An ordinary file can be opened and locked as well; this is where it is refused.
    if (!::isatty(fd)) return fail(ENOTTY, configure_error_text(config.port_name, ENOTTY));
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int e = errno;
        return fail(e, configure_error_text(config.port_name, e));
    }
    // apply_line hands back only a text, so the error number is 0 here.
    if (auto set = apply_line(fd, config); !set) return fail(0, set.error());
    ::tcflush(fd, TCIOFLUSH);
    // From here the returned port owns the descriptor. The flush before it drops bytes received
    // under the former settings.
    return SerialPort(asio::posix::stream_descriptor(executor, fd), config);
}

SerialPort::SerialPort(asio::posix::stream_descriptor fd, SerialConfig config)
    : fd_(std::move(fd)), config_(std::move(config)) {}

SerialPort::~SerialPort() { (void)close(); }

Result<void> SerialPort::set_line(const SerialConfig& config) {
    if (!fd_.is_open()) return Err{configure_error_text(config_.port_name, EBADF)};
    SerialConfig c = config;
    // Only the line settings change; a different port name in the argument is ignored.
    c.port_name = config_.port_name;
    if (auto set = apply_line(fd_.native_handle(), c); !set) return set;
    config_ = std::move(c);
    return {};
}

void SerialPort::discard_input() {
    // Drops received bytes not yet read; output still waiting to be sent stays.
    if (fd_.is_open()) ::tcflush(fd_.native_handle(), TCIFLUSH);
}

Task<boost::system::error_code> SerialPort::wait_readable() {
    auto [ec] = co_await fd_.async_wait(asio::posix::descriptor_base::wait_read, use_tuple);
    co_return ec;
}

std::size_t SerialPort::read_available(std::span<std::uint8_t> out, boost::system::error_code& ec) {
    // A result of 0 has two meanings: with ec clear the line is merely empty, with ec set it
    // failed. The buffer must not be empty, or a read of 0 bytes would pass for a hang-up.
    ec.clear();
    for (;;) {
        const ssize_t n = ::read(fd_.native_handle(), out.data(), out.size());
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) {
            // The other end is gone (a pseudo-terminal's master closed, an adapter pulled).
            ec.assign(EIO, boost::system::system_category());
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        ec.assign(errno, boost::system::system_category());
        return 0;
    }
}

Task<boost::system::error_code> SerialPort::write(std::span<const std::uint8_t> bytes) {
    // async_write goes on until all bytes are handed over or an error comes, so the count tells
    // nothing more.
    auto [ec, n] = co_await asio::async_write(fd_, asio::buffer(bytes.data(), bytes.size()),
                                              use_tuple);
    (void)n;
    co_return ec;
}

void SerialPort::cancel() {
    boost::system::error_code ignored;
    // A wait or write under way ends with operation_aborted; the port stays open and usable.
    if (fd_.is_open()) fd_.cancel(ignored);
}

bool same_device(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    struct stat sa {}, sb {};
    // stat follows links, so a by-id name and the ttyUSB0 it points to come out as the same inode.
    // Names that cannot be looked up match only when spelled alike.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Result<void> SerialPort::close() {
    // A second close does nothing, which lets the destructor run after an explicit one.
    if (!fd_.is_open()) return {};
    boost::system::error_code ec;
    fd_.close(ec);  // releases the lock with the descriptor
    if (ec) return Err{io_error_text(ec)};
    return {};
}

}  // namespace qv::modbus
