#pragma once
// A SunSpec model's registers as points: words in, points out, with their scale factors
// taken from the same words (a device may change them with power, so a value and its
// scale factor come from one read), unimplemented values named, repeating groups expanded.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/scan/suns_models.hpp"

namespace qv::sunspec {

inline constexpr std::uint16_t kMarkerHigh = 0x5375;  // "Su"
inline constexpr std::uint16_t kMarkerLow = 0x6E53;   // "nS"
inline constexpr std::uint16_t kEndOfChain = 0xFFFF;

struct DecodedPoint {
    std::string name;     // "DCA", or "module[2].DCA" in the second repetition of a group
    std::uint16_t offset = 0;  // registers from the model's ID register
    PointType type = PointType::uint16;
    std::uint16_t size = 1;
    std::string units;
    std::string sf_point;      // the scale factor's point, when it is one
    std::optional<int> sf;     // the exponent applied (none: unscaled, or its register unimplemented)
    bool implemented = true;
    bool writable = false;
    // The value: a number (scaled), or text for strings and addresses. Empty when not implemented.
    std::optional<double> number;
    std::optional<std::string> text;
    // The register value before scaling (integers as read; float bits; none for strings).
    std::optional<double> raw;
};

struct DecodedModel {
    std::uint16_t id = 0;
    std::string name;          // "common", "inverter_three_phase"; "unknown" for a model we do not know
    std::uint16_t address = 0; // of its ID register
    std::uint16_t length = 0;  // its L: registers after L
    std::vector<DecodedPoint> points;
};

// `words` holds the model from its ID register on (length + 2 words; fewer are decoded as
// far as they go).
DecodedModel decode_model(std::uint16_t address, std::span<const std::uint16_t> words);

// How many times a repeating group occurs in a model of `length`, given the fixed part's
// words (for a count that names a point).
unsigned repetitions(const GroupDef& group, const GroupDef& fixed, std::uint16_t length,
                     std::span<const std::uint16_t> words);

}  // namespace qv::sunspec
