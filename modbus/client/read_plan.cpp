#include "modbus/client/read_plan.hpp"

#include <algorithm>

namespace qv::modbus {

std::uint8_t read_function(const std::string& register_area) {
    if (register_area == "coil") return fc::read_coils;
    if (register_area == "discrete") return fc::read_discrete_inputs;
    if (register_area == "input") return fc::read_input_registers;
    return fc::read_holding_registers;
}

namespace {

// Registers (or bits) [start, end) of a request being built; ends are kept wider than 16
// bits, since a value at 65535 reaches past the last offset.
struct Span {
    std::uint32_t start;
    std::uint32_t end;
};

// A bit-area tag is one bit whatever its type.
Span span_of(const ModbusTag& tag, std::uint8_t function) {
    const std::uint32_t o = tag.address;
    return {o, o + (reads_bits(function) ? 1 : register_count(tag.type))};
}

// The request a tag needs, before its place is known.
ReadRequest key_of(const ModbusTag& tag, SessionDefaults session) {
    ReadRequest r;
    r.function = read_function(tag.register_area);
    r.unit_id = tag.unit_id.value_or(session.unit_id);
    r.endianness = tag.endianness.value_or(session.endianness);
    return r;
}

bool same_key(const ReadRequest& a, const ReadRequest& b) {
    return a.function == b.function && a.unit_id == b.unit_id && a.endianness == b.endianness;
}

}  // namespace

std::vector<ReadRequest> plan_reads(std::span<const ModbusTag> tags, SessionDefaults session,
                                    std::uint16_t max_registers) {
    std::vector<ReadRequest> out;
    auto close = [&](const ReadRequest& key, std::size_t first, std::size_t end, Span s) {
        ReadRequest r = key;
        r.start = static_cast<std::uint16_t>(s.start);
        r.quantity = static_cast<std::uint16_t>(s.end - s.start);
        r.first_tag = first;
        r.tag_count = end - first;
        out.push_back(r);
    };

    std::size_t i = 0;
    while (i < tags.size()) {
        // A group: same function, unit and order as its first tag, each offset within
        // what is covered so far.
        const ReadRequest key = key_of(tags[i], session);
        const std::uint32_t limit = reads_bits(key.function) ? max_read_bits : max_registers;
        const Span opener = span_of(tags[i], key.function);
        Span group = opener;
        Span request = opener;
        std::size_t request_first = i;
        std::size_t j = i + 1;
        for (; j < tags.size(); ++j) {
            if (!same_key(key_of(tags[j], session), key)) break;
            const Span t = span_of(tags[j], key.function);
            if (t.start < group.start || t.start > group.end) break;
            group.end = std::max(group.end, t.end);

            // Within the group, a tag joins the current request while the request stays
            // within the device's limit and the tag lies inside it; otherwise it opens the next.
            const std::uint32_t end = std::max(request.end, t.end);
            if (t.start >= request.start && end - request.start <= limit) {
                request.end = end;
            } else {
                close(key, request_first, j, request);
                request = t;
                request_first = j;
            }
        }
        close(key, request_first, j, request);
        i = j;
    }
    return out;
}

}  // namespace qv::modbus
