#pragma once
// Reply PDUs of functions 7, 8, 11, 12, 20 to 24, decoded from whatever bytes a device
// sends. Each decoder takes the whole reply PDU (function code first) and checks every
// count against the bytes there are: a reply cut short, or with bytes after its end, is
// Undecodable and says what was wrong.
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "modbus/codec/function_requests.hpp"
#include "modbus/codec/pdu.hpp"

namespace qv::modbus {

template <typename T>
using Decoded = std::variant<T, ExceptionCode, Undecodable>;

struct ExceptionStatus {
    std::uint8_t status = 0;  // eight outputs, the device's own meaning
};
Decoded<ExceptionStatus> decode_exception_status(std::span<const std::uint8_t> pdu);

struct DiagnosticsAnswer {
    std::uint16_t sub_function = 0;
    std::vector<std::uint8_t> data;
};
Decoded<DiagnosticsAnswer> decode_diagnostics(std::span<const std::uint8_t> pdu);

struct CommEventCounter {
    std::uint16_t status = 0;  // 0xFFFF while a previous command is still being processed
    std::uint16_t event_count = 0;
};
Decoded<CommEventCounter> decode_comm_event_counter(std::span<const std::uint8_t> pdu);

struct CommEventLog {
    std::uint16_t status = 0;
    std::uint16_t event_count = 0;
    std::uint16_t message_count = 0;
    std::vector<std::uint8_t> events;  // the newest first
};
Decoded<CommEventLog> decode_comm_event_log(std::span<const std::uint8_t> pdu);

// Function 20: one list of words per record group asked for, in order.
Decoded<std::vector<std::vector<std::uint16_t>>> decode_read_file_record(std::span<const std::uint8_t> pdu);

// Functions 21 and 22 confirm by echoing the request: true when the echo is the request.
Decoded<bool> decode_echo(std::span<const std::uint8_t> pdu, std::span<const std::uint8_t> request);

// Function 23: the words read (as many as were sent; the caller judges a short list).
Decoded<std::vector<std::uint16_t>> decode_read_write_registers(std::span<const std::uint8_t> pdu);

// Function 24: the queue's words, at most 31.
Decoded<std::vector<std::uint16_t>> decode_fifo_queue(std::span<const std::uint8_t> pdu);

}  // namespace qv::modbus
