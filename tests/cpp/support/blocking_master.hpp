#pragma once
// A plain Modbus TCP master on blocking sockets with time-outs, for driving our slave from
// test threads (one connection each). Frames come from the codec's master side.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "modbus/codec/pdu.hpp"
#include "support/free_port.hpp"

namespace qv::test {

// Sends all n bytes on a blocking socket; false when the connection fails first.
bool send_all(int fd, const std::uint8_t* p, std::size_t n);

class BlockingMaster {
public:
    BlockingMaster() = default;
    ~BlockingMaster();
    BlockingMaster(const BlockingMaster&) = delete;
    BlockingMaster& operator=(const BlockingMaster&) = delete;

    // host is numeric ("127.0.0.1", "::1"). False when refused or not answered in time.
    bool connect(const std::string& host, std::uint16_t port);
    void close();
    bool connected() const { return fd_ >= 0; }

    // The decoded reply, or nullopt when none arrived in time, the connection closed, or
    // its header does not match the request (transaction id, unit id, function code).
    std::optional<modbus::Reply> read_holding(std::uint16_t start, std::uint16_t count, std::uint8_t unit = 1);
    std::optional<modbus::Reply> write_single(std::uint16_t address, std::uint16_t value, std::uint8_t unit = 1);
    std::optional<modbus::Reply> write_multiple(std::uint16_t start, const std::vector<std::uint16_t>& words,
                                                std::uint8_t unit = 1);

    // Shorthands: the words of a read, or nothing when it failed or raised an exception.
    std::optional<std::vector<std::uint16_t>> words(std::uint16_t start, std::uint16_t count);

private:
    std::optional<modbus::Reply> exchange(const std::uint8_t* frame, std::size_t size, std::uint16_t tid,
                                          std::uint8_t unit, std::uint8_t function);
    int fd_ = -1;
    std::uint16_t next_tid_ = 1;
};

inline std::optional<modbus::ExceptionCode> exception_of(const std::optional<modbus::Reply>& r) {
    if (!r) return std::nullopt;
    if (auto* x = std::get_if<modbus::ExceptionCode>(&*r)) return *x;
    return std::nullopt;
}

}  // namespace qv::test
