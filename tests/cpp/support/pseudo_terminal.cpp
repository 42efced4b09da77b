/*
 * Gives tests a serial line in two ways: a pseudo-terminal whose master side the test drives
 * itself, or two terminals that a socat child joins through links in a fresh temporary directory.
 * Set-up happens in the constructors, which record a failure and leave ok() false instead of
 * throwing, so a test checks ok() first. The master descriptor is non-blocking, which is why write
 * retries on EAGAIN and read waits in poll.
 */
#include "support/pseudo_terminal.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qv::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ADD_FAILURE() << "cannot make a pseudo-terminal: " << std::strerror(errno);
        if (master_ >= 0) ::close(master_);
        master_ = -1;
        return;
    }
    // Copied at once, because ptsname returns storage that a later call may overwrite.
    name_ = ::ptsname(master_);
    // While this descriptor is open, the program closing its own end does not make reads on the
    // master fail with EIO. O_NOCTTY keeps the terminal from becoming the test's controlling one.
    keep_open_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Raw on both sides: the bytes of a frame must pass untouched.
    termios t{};
    if (::tcgetattr(keep_open_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(keep_open_, TCSANOW, &t);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    if (keep_open_ >= 0) ::close(keep_open_);
    if (master_ >= 0) ::close(master_);
}

void PseudoTerminal::write(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        // EAGAIN means the terminal's buffer is full: the loop tries again until the other side
        // has read enough to make room. Other errors end the call with the rest unsent.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::vector<std::uint8_t> PseudoTerminal::read(std::chrono::milliseconds limit, std::size_t at_least) {
    std::vector<std::uint8_t> out;
    const auto end = Clock::now() + limit;
    while (out.size() < at_least) {
        // Worked out afresh each turn, so a poll that is interrupted or finds nothing does not
        // extend the limit. Less than 1 ms left rounds down to 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        std::uint8_t buf[512];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) out.insert(out.end(), buf, buf + n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    return out;
}

unsigned PseudoTerminal::baud_rate() const {
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return 0;
    // The B constants are codes that need not equal the rates they name, hence the table. On Linux
    // the master side reports the settings of the terminal side.
    switch (::cfgetospeed(&t)) {
        case B1200: return 1200;
        case B2400: return 2400;
        case B4800: return 4800;
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        case B57600: return 57600;
        case B115200: return 115200;
        default: return 0;
    }
}

// The -1 makes ok() false and keeps the destructor from closing the same number twice; keep_open_
// stays open until then.
void PseudoTerminal::hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

fs::path make_temp_dir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return {};
    }
    return pattern;
}

SocatLink::SocatLink() : dir_(make_temp_dir("qv-socat-")) {
    if (dir_.empty()) return;
    socat_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "socat", "pty,raw,echo=0,link=" + ours(), "pty,raw,echo=0,link=" + theirs()});
    if (!socat_->started()) {
        ADD_FAILURE() << "cannot start socat";
        return;
    }
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        // exists follows a link, so this waits for the terminals behind the two names and not just
        // for the names.
        if (fs::exists(ours()) && fs::exists(theirs())) {
            ok_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "socat made no pseudo-terminals in 5 s";
}

// The child goes first, so that socat is no longer using the links when their directory is
// removed. The error code keeps remove_all from throwing out of a destructor.
SocatLink::~SocatLink() {
    if (socat_) socat_->kill();
    socat_.reset();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

}  // namespace qv::test
