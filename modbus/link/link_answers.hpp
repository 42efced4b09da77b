#pragma once
// What a decoded answer means to the master that asked, whatever envelope it came in.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modbus/codec/reply_codec.hpp"
#include "modbus/link/register_link.hpp"

namespace qv::modbus {

// A register read: the words sent (the caller judges a short list), or the exception.
ClientOutcome<std::vector<std::uint16_t>> read_answer(ClientOutcome<ReplyPdu> outcome);

// Function 16: confirmed when the echo names the request's start and word count.
ClientOutcome<Written> write_answer(ClientOutcome<ReplyPdu> outcome, std::uint16_t start, std::size_t count);

}  // namespace qv::modbus
