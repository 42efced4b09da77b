#pragma once
// One serial port opened for this program alone, in raw mode, with the line settings
// of a SerialConfig. The descriptor is non-blocking and bound to an executor; waiting
// for input is a readiness wait, so giving up on it never loses a byte.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "modbus/serial/serial_config.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

class SerialPort {
public:
    // Opens config.port_name and sets its line. Another program that has the port
    // (an exclusive open or a lock) makes it fail, as do a missing device, a missing
    // permission, a file that is not a terminal and a baud rate the system does not
    // know; the text carries the system's reason (port_errors.hpp). `os_error`, when
    // given, receives the error number of a failure the system reported (0 otherwise).
    static Result<SerialPort> open(const SerialConfig& config, asio::any_io_executor executor, int* os_error = nullptr);

    // Whether the system can set the line to this many baud.
    static bool supports_baud_rate(std::uint32_t baud);

    SerialPort(SerialPort&&) = default;
    SerialPort& operator=(SerialPort&&) = default;
    ~SerialPort();

    // Changes the line settings. A pseudo-terminal keeps the baud rate but drops the
    // parity flag without an error; that is accepted, as the line carries bytes alike.
    Result<void> set_line(const SerialConfig& config);
    const SerialConfig& config() const { return config_; }
    asio::any_io_executor executor() { return fd_.get_executor(); }

    // Throws away what was received and not read yet.
    void discard_input();

    // Completes when input can be read (or the port failed, which the read then tells).
    Task<boost::system::error_code> wait_readable();
    // Reads what is there without waiting: 0 bytes and no error when nothing is; a line
    // that hung up fails with EIO.
    std::size_t read_available(std::span<std::uint8_t> out, boost::system::error_code& ec);
    // The whole frame, in one write where the system takes it.
    Task<boost::system::error_code> write(std::span<const std::uint8_t> bytes);

    // Cancels waits; pending operations complete with operation_aborted.
    void cancel();
    Result<void> close();

private:
    SerialPort(asio::posix::stream_descriptor fd, SerialConfig config);

    asio::posix::stream_descriptor fd_;
    SerialConfig config_;
};

// Whether two names lead to the same device (/dev/serial/by-id/... and /dev/ttyUSB0);
// false when either is empty or cannot be looked at.
bool same_device(const std::string& a, const std::string& b);

}  // namespace qv::modbus
