#pragma once
// Request PDUs: encoded by a master, decoded (and validated) by a slave. The envelope
// goes around them elsewhere (tcp_frame.hpp, rtu_frame.hpp).
#include <cstdint>
#include <span>
#include <variant>

#include "modbus/codec/pdu.hpp"

namespace qv::modbus {

// Functions 1, 2, 3 and 4: a read of `quantity` bits or registers from `start`.
Pdu read_request_pdu(std::uint8_t function, std::uint16_t start, std::uint16_t quantity);
// Function 5 (0xFF00 for on, 0x0000 for off) and function 6.
Pdu write_single_coil_pdu(std::uint16_t address, bool on);
Pdu write_single_register_pdu(std::uint16_t address, std::uint16_t value);
// Functions 15 and 16. More than max_write_bits bits or max_write_quantity words do not
// fit a PDU and yield an empty one.
Pdu write_multiple_coils_pdu(std::uint16_t start, std::span<const bool> bits);
Pdu write_multiple_registers_pdu(std::uint16_t start, std::span<const std::uint16_t> words);

// A decoded request PDU. The function is checked first: a code outside `served`, 0, or
// one with the exception bit set yields ExceptionCode::IllegalFunction whatever follows
// it. Then every standard function code is checked for its shape (sizes against the
// function and its byte count); a PDU that breaks it is Undecodable. A whole PDU with a
// bad value yields ExceptionCode::IllegalDataValue, the answer the protocol gives,
// without asking the handler: a read of 0 or more than 125 registers (2000 bits), a
// write of 0 or more than 123 registers (1968 bits), a byte count that disagrees with
// the quantity (functions 15, 16, 23), a single-coil value other than 0xFF00 and 0x0000.
// Views in the Request point into pdu.
using RequestPdu = std::variant<Request, ExceptionCode, Undecodable>;
RequestPdu decode_request_pdu(std::span<const std::uint8_t> pdu, ServedFunctions served = ServedFunctions::all());

}  // namespace qv::modbus
