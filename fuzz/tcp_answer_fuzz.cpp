// The master's answer matching over a stream a device sent, fed as the session feeds it:
// the input's first bytes say which requests wait (transaction, function, unit, and
// which earlier ones were given up on) and where the stream arrives in pieces; the rest
// is the stream. Every verdict must stay within what was received, and the first
// request's verdict must not depend on how the stream arrived (later ones may: what is
// kept before a request, or discarded on a resync, is what has arrived by then).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "check.hpp"
#include "modbus/codec/tcp_answer_matcher.hpp"

using namespace qv::modbus;

namespace {

struct Waiting {
    ExpectedAnswer expected;
    bool give_up_before = false;
};

// What the session makes of one stream: the verdict kind per request (0 need more at the
// end of the stream, 1 taken, 2 dropped, 3 resync), each checked against the buffer.
std::vector<int> run(std::span<const Waiting> requests, std::span<const std::uint8_t> stream, std::size_t piece) {
    TcpAnswerMatcher matcher;
    std::vector<std::uint8_t> buffer;
    std::size_t fed = 0;
    std::vector<int> kinds;
    auto feed = [&] {
        const std::size_t n = std::min(piece, stream.size() - fed);
        buffer.insert(buffer.end(), stream.begin() + static_cast<std::ptrdiff_t>(fed),
                      stream.begin() + static_cast<std::ptrdiff_t>(fed + n));
        fed += n;
        return n > 0;
    };
    for (const auto& r : requests) {
        if (r.give_up_before) matcher.give_up(static_cast<std::uint16_t>(r.expected.transaction_id - 1));
        const std::size_t kept = matcher.kept_before_request(buffer);
        FUZZ_CHECK(kept <= buffer.size());
        buffer.resize(kept);
        for (int steps = 0;; ++steps) {
            FUZZ_CHECK(steps < 100000);
            const AnswerVerdict v = matcher.match(buffer, r.expected);
            if (std::holds_alternative<answer::NeedMoreBytes>(v)) {
                if (feed()) continue;
                kinds.push_back(0);
                break;
            }
            if (const auto* t = std::get_if<answer::Taken>(&v)) {
                FUZZ_CHECK(t->size > 0 && t->size <= buffer.size());
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(t->size));
                kinds.push_back(1);
                break;
            }
            if (const auto* d = std::get_if<answer::Drop>(&v)) {
                FUZZ_CHECK(d->size > 0 && d->size <= buffer.size());
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(d->size));
                continue;
            }
            const auto& r2 = std::get<answer::Resync>(v);
            FUZZ_CHECK(!r2.failure.empty());
            FUZZ_CHECK(r2.frame_size <= buffer.size());
            buffer.clear();
            kinds.push_back(3);
            break;
        }
    }
    return kinds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t count = 1 + data[0] % 4;
    if (size < 1 + 5 * count + 1) return 0;
    std::vector<Waiting> requests;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* r = data + 1 + 5 * i;
        requests.push_back({{static_cast<std::uint16_t>(r[0] << 8 | r[1]), static_cast<std::uint8_t>(r[2] & 0x7F), r[3]},
                            (r[4] & 1) != 0});
    }
    const std::size_t piece = 1 + data[1 + 5 * count] % 16;
    const std::span<const std::uint8_t> stream(data + 2 + 5 * count, size - 2 - 5 * count);
    const auto whole = run(requests, stream, stream.size() + 1);
    const auto pieces = run(requests, stream, piece);
    // A wrong protocol id seen before its frame is whole fails at once, where the whole
    // frame fails as its headers: both a resync. The verdicts agree in kind.
    FUZZ_CHECK(!whole.empty() && !pieces.empty());
    FUZZ_CHECK(whole.front() == pieces.front());
    return 0;
}
