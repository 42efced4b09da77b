#include "modbus/client/read_plan.hpp"

#include <algorithm>

namespace qv::modbus {

std::uint16_t wire_offset(std::uint16_t address) {
    if (address >= 40001) return static_cast<std::uint16_t>(address - 40001);
    if (address >= 30001) return static_cast<std::uint16_t>(address - 30001);
    return address;
}

std::uint8_t read_function(const std::string& register_area) { return register_area == "input" ? 4 : 3; }

namespace {

// Registers [start, end) of a request being built; ends are kept wider than 16 bits.
struct Span {
    std::uint32_t start;
    std::uint32_t end;
};

Span span_of(const ModbusTag& tag) {
    const std::uint32_t o = wire_offset(tag.address);
    return {o, o + register_count(tag.type)};
}

}  // namespace

std::vector<ReadRequest> plan_reads(std::span<const ModbusTag> tags, std::uint16_t max_quantity) {
    std::vector<ReadRequest> out;
    auto close = [&](std::size_t first, std::size_t end, Span s) {
        out.push_back({read_function(tags[first].register_area), static_cast<std::uint16_t>(s.start),
                       static_cast<std::uint16_t>(s.end - s.start), first, end - first});
    };

    std::size_t i = 0;
    while (i < tags.size()) {
        // A group: same area text as its first tag, each offset within what is covered so far.
        const Span opener = span_of(tags[i]);
        Span group = opener;
        Span request = opener;
        std::size_t request_first = i;
        std::size_t j = i + 1;
        for (; j < tags.size(); ++j) {
            if (tags[j].register_area != tags[i].register_area) break;
            const Span t = span_of(tags[j]);
            if (t.start < group.start || t.start > group.end) break;
            group.end = std::max(group.end, t.end);

            // Within the group, a tag joins the current request while the request stays
            // within the device's limit and the tag lies inside it; otherwise it opens the next.
            const std::uint32_t end = std::max(request.end, t.end);
            if (t.start >= request.start && end - request.start <= max_quantity) {
                request.end = end;
            } else {
                close(request_first, j, request);
                request = t;
                request_first = j;
            }
        }
        close(request_first, j, request);
        i = j;
    }
    return out;
}

}  // namespace qv::modbus
