#pragma once
// Which requests answer a list of tags: tags that are adjacent or overlap in one area
// share a request, so a contiguous block costs one round trip instead of one per tag.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "modbus/types/records.hpp"

namespace qv::modbus {

// The zero-based register offset sent on the wire for a tag address, whatever the area:
// 0..30000 as written, 30001..40000 minus 30001, 40001..65535 minus 40001.
std::uint16_t wire_offset(std::uint16_t address);

// 4 for the area text "input" exactly, 3 (holding registers) for every other text.
std::uint8_t read_function(const std::string& register_area);

// One read request and the run of consecutive tags it answers.
struct ReadRequest {
    std::uint8_t function = 0;
    std::uint16_t start = 0;
    std::uint16_t quantity = 0;
    std::size_t first_tag = 0;  // index into the tag list
    std::size_t tag_count = 0;
};

// Tags are never reordered: a run of consecutive tags with the same area text whose
// offsets fall within the registers covered so far forms one group. A group wider than
// max_quantity is cut at tag boundaries into several requests, each within the limit.
std::vector<ReadRequest> plan_reads(std::span<const ModbusTag> tags, std::uint16_t max_quantity = 125);

}  // namespace qv::modbus
