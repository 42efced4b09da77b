#pragma once
// What a decoded answer means to the master that asked, whatever envelope it came in.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "modbus/codec/reply_codec.hpp"
#include "modbus/link/register_link.hpp"

namespace qv::modbus {

// A register read: the words sent (the caller judges a short list), or the exception.
ClientOutcome<std::vector<std::uint16_t>> read_answer(ClientOutcome<ReplyPdu> outcome);

// A bit read (functions 1, 2) of `quantity` bits: one 0 or 1 per bit, as many as the
// reply's bytes hold up to `quantity` (the caller judges a short list), or the exception.
ClientOutcome<std::vector<std::uint8_t>> bits_answer(ClientOutcome<ReplyPdu> outcome, std::uint16_t quantity);

// A write of functions 5, 6 or 15: confirmed when the echo matches what the request asked
// (address and value, or start and quantity).
ClientOutcome<Written> echo_answer(ClientOutcome<ReplyPdu> outcome, std::span<const std::uint8_t> request);

// Function 16: confirmed when the echo names the request's start and word count.
ClientOutcome<Written> write_answer(ClientOutcome<ReplyPdu> outcome, std::uint16_t start, std::size_t count);

}  // namespace qv::modbus
