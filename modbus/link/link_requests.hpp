#pragma once
// Register reads and writes over any link, each one request built, sent with
// RegisterLink::transact to the link's own unit, and its answer judged.
#include <cstdint>
#include <vector>

#include "modbus/link/register_link.hpp"

namespace qv::modbus {

// Function 3 (holding) or 4 (input). The words are those the device sent, which may be
// fewer than asked for; another function is refused unsent.
Task<ClientOutcome<std::vector<std::uint16_t>>> read_registers(RegisterLink& link, std::uint8_t function,
                                                               std::uint16_t start, std::uint16_t quantity,
                                                               RegisterLink::Deadline deadline);
// Function 16 with up to 123 words; more are refused unsent.
Task<ClientOutcome<Written>> write_multiple(RegisterLink& link, std::uint16_t start, std::vector<std::uint16_t> words,
                                            RegisterLink::Deadline deadline);

}  // namespace qv::modbus
