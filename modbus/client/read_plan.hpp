#pragma once
// Which requests answer a list of tags: tags that are adjacent or overlap in one area
// share a request, so a contiguous block costs one round trip instead of one per tag.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "modbus/codec/pdu.hpp"
#include "modbus/types/records.hpp"

namespace qv::modbus {

// The read function of an area text: "coil" 1, "discrete" 2, "input" 4, and 3 (holding
// registers) for every other text. Texts compare byte for byte.
std::uint8_t read_function(const std::string& register_area);
// Functions 1 and 2 read bits, one per tag.
constexpr bool reads_bits(std::uint8_t function) {
    return function == fc::read_coils || function == fc::read_discrete_inputs;
}

// What a tag without overrides uses.
struct SessionDefaults {
    std::uint8_t unit_id = 1;
    Endianness endianness = Endianness::Big;
};

// One read request and the run of consecutive tags it answers, with the unit and word
// order they share.
struct ReadRequest {
    std::uint8_t function = 0;
    std::uint16_t start = 0;
    std::uint16_t quantity = 0;
    std::size_t first_tag = 0;  // index into the tag list
    std::size_t tag_count = 0;
    std::uint8_t unit_id = 1;
    Endianness endianness = Endianness::Big;
};

// A tag's address is its zero-based offset on the wire. Tags are never reordered: a run
// of consecutive tags read by the same function, for the same unit and in the same word
// order, whose offsets fall within the registers covered so far forms one group. A group
// wider than the function's limit (max_registers words, or 2000 bits) is cut at tag
// boundaries into several requests, each within the limit.
std::vector<ReadRequest> plan_reads(std::span<const ModbusTag> tags, SessionDefaults session = {},
                                    std::uint16_t max_registers = max_read_quantity);

}  // namespace qv::modbus
