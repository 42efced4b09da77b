/*
 * Runs one Modbus TCP request at a time over a blocking socket and hands back the decoded reply.
 * connect() opens the socket, and each request method then takes a fresh transaction id, builds a
 * frame and passes both to exchange(), which sends it, reads exactly one reply and checks that it
 * belongs to the request. The descriptor and the id counter are shared without a lock, so an
 * instance belongs to one thread. Failures come back as false or nullopt, not as exceptions of
 * this class.
 */
#include "support/blocking_master.hpp"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/request_codec.hpp"
#include "modbus/codec/tcp_frame.hpp"

namespace qv::test {

namespace {

// Applies to each socket call by itself, so a reply that arrives in pieces may take longer in
// total.
constexpr int kTimeoutSeconds = 3;

// TCP is a byte stream and may deliver a frame in pieces, so this loops until n bytes are in.
bool recv_all(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::recv(fd, p, n, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;  // closed, reset or timed out
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

bool send_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the test process.
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

BlockingMaster::~BlockingMaster() { close(); }

// Resetting fd_ makes a second call harmless, such as the destructor's after an explicit close;
// the number might by then belong to another descriptor.
void BlockingMaster::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Drops an earlier connection first, so a failed attempt leaves the master disconnected. Host
// names are not resolved: text that is neither IPv4 nor IPv6 gives false.
bool BlockingMaster::connect(const std::string& host, std::uint16_t port) {
    close();
    sockaddr_storage ss{};
    socklen_t len = 0;
    int family = AF_INET;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&ss); ::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof *v4;
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss); ::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof *v6;
        family = AF_INET6;
    } else {
        return false;
    }
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Set before connecting, since on Linux the send time-out also bounds connect().
    timeval tv{kTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        ::close(fd);
        return false;
    }
    // Stored only on success, so connected() is not true for a half-made connection.
    fd_ = fd;
    return true;
}

std::optional<modbus::Reply> BlockingMaster::exchange(const std::uint8_t* frame, std::size_t size, std::uint16_t tid,
                                                      std::uint8_t unit, std::uint8_t function) {
    if (fd_ < 0 || size == 0 || !send_all(fd_, frame, size)) return std::nullopt;
    std::uint8_t buf[modbus::max_adu_size];
    // The first six bytes end with the length field, which counts what follows, from the unit id
    // on.
    if (!recv_all(fd_, buf, 6)) return std::nullopt;
    // Big-endian. A reply carrying two registers has length 7: unit id, function, byte count and
    // four data bytes, 13 bytes on the wire.
    const std::size_t length = (std::size_t{buf[4]} << 8) | buf[5];
    // At least a unit id and a function code must follow, and the total must fit buf; this is
    // checked before the second read writes there.
    if (length < 2 || 6 + length > sizeof buf || !recv_all(fd_, buf + 6, length)) return std::nullopt;
    const auto header = modbus::read_mbap(buf);
    if (header.transaction_id != tid || header.protocol_id != 0 || header.unit_id != unit) return std::nullopt;
    // The unit id is counted in length but is not part of the PDU, hence the minus one.
    auto decoded = modbus::decode_reply_pdu({buf + modbus::mbap_size, length - 1});
    auto* pdu = std::get_if<modbus::ReplyPdu>(&decoded);
    if (!pdu || pdu->function != function) return std::nullopt;
    return pdu->reply;
}

std::optional<modbus::Reply> BlockingMaster::read_holding(std::uint16_t start, std::uint16_t count, std::uint8_t unit) {
    const std::uint16_t tid = next_tid_++;
    auto f = modbus::tcp_frame({tid, unit}, modbus::read_request_pdu(modbus::fc::read_holding_registers, start, count));
    return exchange(f.data(), f.size(), tid, unit, modbus::fc::read_holding_registers);
}

std::optional<modbus::Reply> BlockingMaster::write_single(std::uint16_t address, std::uint16_t value, std::uint8_t unit) {
    const std::uint16_t tid = next_tid_++;
    auto f = modbus::tcp_frame({tid, unit}, modbus::write_single_register_pdu(address, value));
    return exchange(f.data(), f.size(), tid, unit, modbus::fc::write_single_register);
}

std::optional<modbus::Reply> BlockingMaster::write_multiple(std::uint16_t start, const std::vector<std::uint16_t>& words,
                                                            std::uint8_t unit) {
    const std::uint16_t tid = next_tid_++;
    auto f = modbus::tcp_frame({tid, unit}, modbus::write_multiple_registers_pdu(start, words));
    return exchange(f.data(), f.size(), tid, unit, modbus::fc::write_multiple_registers);
}

// Always asks unit 1, the default of read_holding. An exception reply holds another alternative of
// the variant and so gives nullopt.
std::optional<std::vector<std::uint16_t>> BlockingMaster::words(std::uint16_t start, std::uint16_t count) {
    auto r = read_holding(start, count);
    if (!r) return std::nullopt;
    auto* regs = std::get_if<modbus::ReadRegistersResponse>(&*r);
    if (!regs) return std::nullopt;
    return std::vector<std::uint16_t>(regs->words.begin(), regs->words.end());
}

}  // namespace qv::test
