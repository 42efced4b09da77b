// The scan's word-order guess, given what a device might send. The input's first byte
// picks the type (0: none, every type of the width is ranked; else one of the nine, Bool
// included), the second the width of a poll in words (0 to 7); the rest are the polls'
// words, big-endian, as many whole polls as fit (and, after them, one short poll when
// bytes are left over). A ranking holds each type of the width (or the one type) once per
// word order (once for a 16-bit type), every score a number of 0 or more, sorted from
// the best, the first marked best exactly when it scored; a refusal says why.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/scan/word_order_guess.hpp"
#include "check.hpp"

using namespace qv;
using namespace qv::modbus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::optional<RegisterType> type;
    if (data[0] % 10 != 0) type = static_cast<RegisterType>(data[0] % 10 - 1);
    const std::size_t width = data[1] % 8;
    std::vector<std::vector<std::uint16_t>> samples;
    std::vector<std::uint16_t> poll;
    for (std::size_t at = 2; at + 1 < size && samples.size() < 64; at += 2) {
        poll.push_back(static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]));
        if (poll.size() == width) samples.push_back(std::exchange(poll, {}));
    }
    if (!poll.empty() || (width == 0 && size > 2)) samples.push_back(poll);

    const auto ranked = qv::scan::guess_word_order(samples, type);
    if (!ranked) {
        FUZZ_CHECK(!ranked.error().empty());
        return 0;
    }
    FUZZ_CHECK(!samples.empty());
    for (const auto& s : samples) FUZZ_CHECK(s.size() == samples.front().size());
    const auto& r = *ranked;
    FUZZ_CHECK(!r.empty());
    std::set<std::pair<RegisterType, Endianness>> seen;
    for (std::size_t i = 0; i < r.size(); ++i) {
        FUZZ_CHECK(std::isfinite(r[i].score) && r[i].score >= 0);
        FUZZ_CHECK(!r[i].reason.empty());
        FUZZ_CHECK(r[i].best == (i == 0 && r[i].score > 0));
        if (i) FUZZ_CHECK(r[i - 1].score >= r[i].score);
        if (type) FUZZ_CHECK(r[i].type == *type);
        FUZZ_CHECK(r[i].type != RegisterType::Bool);
        FUZZ_CHECK(register_count(r[i].type) <= samples.front().size());
        if (register_count(r[i].type) == 1) FUZZ_CHECK(r[i].order == Endianness::Big);
        FUZZ_CHECK(seen.insert({r[i].type, r[i].order}).second);
    }
    return 0;
}
