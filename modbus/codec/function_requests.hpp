#pragma once
// Request PDUs of the functions beyond plain reads and writes: 7, 8, 11, 12, 20 to 24,
// and any PDU a person types. Every length and quantity limit of the protocol is checked
// here, so a request that could not be answered is refused, named, before it is sent.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "modbus/codec/pdu.hpp"

namespace qv::modbus {

// Why a request was not built, in the user's words ("Read count 126 is outside 1-125").
struct Refusal {
    std::string text;
};
using BuiltRequest = std::variant<Pdu, Refusal>;

// Function 8 sub-functions this program names; any other may still be sent.
namespace diagnostic {
inline constexpr std::uint16_t return_query_data = 0x00;
inline constexpr std::uint16_t restart_communications = 0x01;
inline constexpr std::uint16_t clear_counters = 0x0A;
inline constexpr std::uint16_t bus_message_count = 0x0B;
inline constexpr std::uint16_t bus_communication_errors = 0x0C;
inline constexpr std::uint16_t slave_exception_errors = 0x0D;
inline constexpr std::uint16_t slave_message_count = 0x0E;
inline constexpr std::uint16_t slave_no_response_count = 0x0F;
inline constexpr std::uint16_t slave_nak_count = 0x10;
inline constexpr std::uint16_t slave_busy_count = 0x11;
inline constexpr std::uint16_t bus_character_overrun = 0x12;
}  // namespace diagnostic

// The highest record number a file record request may name.
inline constexpr std::uint16_t max_file_record = 9999;

// Functions 7, 11, 12: the code alone.
Pdu function_only_pdu(std::uint8_t function);
// 08 sub data: at most 125 data words.
BuiltRequest diagnostics_pdu(std::uint16_t sub_function, std::span<const std::uint16_t> data);
// 16 address and_mask or_mask.
Pdu mask_write_register_pdu(std::uint16_t address, std::uint16_t and_mask, std::uint16_t or_mask);
// 17 read_start read_count write_start write_count bytes words: 1-125 read, 1-121 written.
BuiltRequest read_write_registers_pdu(std::uint16_t read_start, std::uint16_t read_count, std::uint16_t write_start,
                                      std::span<const std::uint16_t> words);
// 18 address.
Pdu read_fifo_queue_pdu(std::uint16_t address);

// One group of a file record request: `length` registers from `record` of `file`, or
// the words to write there.
struct FileRecordRef {
    std::uint16_t file = 0;
    std::uint16_t record = 0;
    std::uint16_t length = 0;            // read
    std::vector<std::uint16_t> values;  // write
};
// Function 20: files 1-65535, records 0-9999, and the answer must fit one PDU.
BuiltRequest read_file_record_pdu(std::span<const FileRecordRef> refs);
// Function 21: the same limits, with the values in the request.
BuiltRequest write_file_record_pdu(std::span<const FileRecordRef> refs);

// Bytes typed as hex ("01 03 00 00 00 02", "0103000000002"; spaces optional).
std::variant<std::vector<std::uint8_t>, Refusal> parse_hex(std::string_view text);
// A PDU as typed: 1-253 bytes, a function code from 1 to 127.
BuiltRequest raw_request_pdu(std::span<const std::uint8_t> bytes);

// "01 03 00 0A".
std::string hex_bytes(std::span<const std::uint8_t> bytes);

}  // namespace qv::modbus
