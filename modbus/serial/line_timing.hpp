#pragma once
// How long characters and silences last on a serial line.
#include <chrono>
#include <cstddef>

#include "modbus/serial/serial_config.hpp"

namespace qv::modbus {

// Start bit, data bits, parity bit if any, stop bits: 10 for 8N1, 11 for 8E1 or 8N2.
unsigned bits_per_character(const SerialConfig& c);

std::chrono::nanoseconds character_time(const SerialConfig& c);

// The silence that separates two frames: 3.5 character times, but a fixed 1.75 ms above
// 19200 baud, where the character time is too short for a PC to time reliably.
std::chrono::nanoseconds inter_frame_silence(const SerialConfig& c);

// How long `bytes` characters take on the wire.
std::chrono::nanoseconds frame_time(const SerialConfig& c, std::size_t bytes);

}  // namespace qv::modbus
