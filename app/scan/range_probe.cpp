/*
 * Finds which offsets of one area a device reads, by trial reads over a single connection. The
 * range is first sampled at single offsets a stride apart. Each pair of neighbouring samples then
 * decides what follows: wide reads split on refusal where both answered, or a halving search where
 * just one did. The requests run one after another through Prober, which turns an exchange into
 * yes, no or nothing and holds the request count and the failure. Nothing ends the work in
 * progress, and the caller gets the failure, or the ranges found with the part not reached.
 */
#include "app/scan/range_probe.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include "app/scan/probe.hpp"
#include "app/scan/scan_connection.hpp"
#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/request_codec.hpp"

namespace qv::scan {

namespace {

using Clock = std::chrono::steady_clock;

// Floor for the connect wait alone: a request timeout of 200 ms still leaves 1000 ms to connect,
// while the reads keep their 200 ms.
constexpr std::chrono::milliseconds kConnectAtLeast{1000};

// Functions 1 and 2 read bits, 3 and 4 registers, so one comparison picks the limit. A wider
// request could be refused for its quantity, which judge would take for a refusal of the offsets.
std::uint16_t largest_read(std::uint8_t function) {
    return function <= modbus::fc::read_discrete_inputs ? modbus::max_read_bits : modbus::max_read_quantity;
}

// Ranges in order, neighbours joined.
std::vector<OffsetRange> merged(std::vector<OffsetRange> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<OffsetRange> out;
    for (const auto& r : ranges) {
        // Widened before adding 1, as a last offset of 65535 would wrap to 0 in 16 bits. Overlaps
        // join as well as neighbours: {0,9}, {5,12} and {13,20} become {0,20}.
        if (!out.empty() && static_cast<unsigned>(out.back().last) + 1 >= r.first)
            out.back().last = std::max(out.back().last, r.last);
        else
            out.push_back(r);
    }
    return out;
}

// refused_here is an answer about the offsets asked for and lets the probe go on; refused_function
// and broken end it with an error, stopped without one.
enum class Verdict { answered, refused_here, refused_function, broken, stopped };

Verdict judge(const Exchange& exchange, std::uint8_t function) {
    switch (exchange.kind) {
        case Exchange::Kind::timeout: return Verdict::refused_here;  // some devices stay silent past their tables
        case Exchange::Kind::stopped: return Verdict::stopped;
        case Exchange::Kind::closed:
        case Exchange::Kind::not_modbus: return Verdict::broken;
        case Exchange::Kind::reply: break;
    }
    const auto decoded = modbus::decode_reply_pdu(exchange.pdu);
    const auto* reply = std::get_if<modbus::ReplyPdu>(&decoded);
    // A reply to another function than the one asked for says nothing about these offsets, so it
    // ends the probe like an undecodable one.
    if (!reply || reply->function != function) return Verdict::broken;
    // IllegalFunction would come back for any offset, so splitting is pointless; every other
    // exception code counts against this span alone.
    if (const auto* code = std::get_if<modbus::ExceptionCode>(&reply->reply))
        return *code == modbus::ExceptionCode::IllegalFunction ? Verdict::refused_function : Verdict::refused_here;
    return Verdict::answered;
}

}  // namespace

std::uint8_t area_function(const std::string& area) {
    if (area == "holding") return modbus::fc::read_holding_registers;
    if (area == "input") return modbus::fc::read_input_registers;
    if (area == "coil") return modbus::fc::read_coils;
    if (area == "discrete") return modbus::fc::read_discrete_inputs;
    return 0;
}

namespace {

// One probe's requests over one connection, counted against the budget.
class Prober {
public:
    // Both are kept as references, so the connection and the request must outlive the Prober;
    // probe_ranges holds them in its own coroutine frame.
    Prober(ScanConnection& connection, const RangeProbeRequest& request) : connection_(connection), request_(request) {}

    bool spent() const { return requests_ >= request_.max_requests || stopped(); }
    bool stopped() const { return request_.stop && request_.stop->stopped(); }
    unsigned requests() const { return requests_; }
    const std::optional<std::string>& failure() const { return failure_; }

    // Whether the device reads [first, last] (at most one request's width); nothing when
    // the budget is spent or the probe failed (failure() says why).
    Task<std::optional<bool>> reads(std::uint16_t first, std::uint16_t last) {
        // A failure is sticky: once set, later calls return nothing without sending.
        if (spent() || failure_) co_return std::nullopt;
        const auto quantity = static_cast<std::uint16_t>(last - first + 1);
        auto reading = connection_.transact(request_.unit, modbus::read_request_pdu(request_.function, first, quantity),
                                            Clock::now() + request_.timeout, request_.stop);
        const Exchange exchange = co_await std::move(reading);
        const Verdict verdict = judge(exchange, request_.function);
        if (verdict == Verdict::stopped) co_return std::nullopt;
        // Counted after the stop check, so a cancelled exchange is left out, while timeouts and
        // refusals use up budget like answers do.
        ++requests_;
        const std::string where = request_.host + ":" + std::to_string(request_.port);
        // A device silent from the start would spend the whole budget waiting.
        if (exchange.kind == Exchange::Kind::timeout && requests_ == 1)
            failure_ = "No answer from " + where + " unit " + std::to_string(request_.unit) + " within " +
                       std::to_string(request_.timeout.count()) + " ms";
        else if (verdict == Verdict::broken)
            failure_ = "The answer from " + where + " is not Modbus TCP, or it closed the connection";
        else if (verdict == Verdict::refused_function)
            failure_ = "The device refuses function " + std::to_string(request_.function) + " (exception 01)";
        if (failure_) co_return std::nullopt;
        co_return verdict == Verdict::answered;
    }

private:
    ScanConnection& connection_;
    const RangeProbeRequest& request_;
    unsigned requests_ = 0;
    std::optional<std::string> failure_;
};

// Spans the device reads between two offsets that both answered: one wide read each,
// split in halves wherever it is refused. False when the budget ran out first.
Task<bool> cover(Prober& prober, std::uint16_t first, std::uint16_t last, unsigned widest,
                 std::vector<OffsetRange>& answered) {
    std::vector<OffsetRange> pending;  // the lowest on top
    // Cut from the top end down, so that the lowest span is pushed last and read first. With 0 to
    // 299 and a widest of 125 the pushes are {175,299}, {50,174}, {0,49}. end is unsigned because
    // last + 1 can be 65536.
    for (unsigned end = last + 1u; end > first;) {
        const unsigned from = end - std::min<unsigned>(widest, end - first);
        pending.push_back({static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(end - 1)});
        end = from;
    }
    for (;;) {
        if (pending.empty()) break;
        const OffsetRange span = pending.back();
        auto reading = prober.reads(span.first, span.last);
        const auto reads = co_await std::move(reading);
        if (!reads) co_return false;
        pending.pop_back();
        if (*reads) {
            answered.push_back(span);
        } else if (span.first != span.last) {
            // The upper half goes in first, which keeps the lowest on top: a refused {10,13}
            // leaves {12,13} below {10,11}. A single refused offset is not split and simply drops
            // out.
            const auto middle = static_cast<std::uint16_t>(span.first + (span.last - span.first) / 2);
            pending.push_back({static_cast<std::uint16_t>(middle + 1), span.last});
            pending.push_back({span.first, middle});
        }
    }
    co_return true;
}

// The edge between an offset that reads and one that does not, by halving: the last
// offset that reads when `low` reads, else the first. Nothing when the budget ran out.
Task<std::optional<std::uint16_t>> edge(Prober& prober, std::uint16_t low, std::uint16_t high, bool low_reads) {
    // reads_at stays on an offset that answered and refused_at on one that did not, whichever is
    // higher. Each request moves one of them to the middle, so a gap of 16 takes four requests.
    unsigned reads_at = low_reads ? low : high, refused_at = low_reads ? high : low;
    for (;;) {
        const unsigned gap = reads_at > refused_at ? reads_at - refused_at : refused_at - reads_at;
        if (gap <= 1) break;
        const auto middle = static_cast<std::uint16_t>((reads_at + refused_at) / 2);
        auto reading = prober.reads(middle, middle);
        const auto reads = co_await std::move(reading);
        if (!reads) co_return std::nullopt;
        (*reads ? reads_at : refused_at) = middle;
    }
    co_return static_cast<std::uint16_t>(reads_at);
}

}  // namespace

// The request is taken by value, so the coroutine owns it across every suspension and the Prober's
// reference stays valid.
Task<Result<RangeMap>> probe_ranges(RangeProbeRequest request) {
    if (request.first > request.last)
        co_return Err{"The first offset (" + std::to_string(request.first) + ") is after the last (" +
                      std::to_string(request.last) + ")"};
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    const auto wait = std::max(request.timeout, kConnectAtLeast);
    auto opening = open_connection(socket, request.host, request.port, Clock::now() + wait);
    const bool open = co_await std::move(opening);
    if (!open)
        co_return Err{"No connection to " + request.host + ":" + std::to_string(request.port) + " within " +
                      std::to_string(wait.count()) + " ms"};
    ScanConnection connection(std::move(socket));
    Prober prober(connection, request);

    // Single offsets a stride apart (half the budget at most), then between each pair of
    // neighbours: the spans between two that read, the edge where one reads and the
    // other not. A block narrower than the stride between two refused samples is missed.
    const unsigned count = request.last - request.first + 1u;
    // The stride doubles until the samples fit. For offsets 0 to 999 and 64 requests, 16 gives
    // 1000/16 + 1 = 63, over 32, and 32 gives 31 + 1 = 32, which fits.
    unsigned stride = 1;
    while (stride < 65536 && count / stride + 1 > std::max(1u, request.max_requests / 2)) stride *= 2;
    std::vector<std::uint16_t> samples;
    // at is wider than an offset so that stepping past 65535 ends the loop instead of wrapping to
    // the start.
    for (unsigned at = request.first; at <= request.last; at += stride) samples.push_back(static_cast<std::uint16_t>(at));
    // The last offset is sampled even when the stride misses it, so the final pair reaches the end
    // of the range: 999 follows 992 in the example above.
    if (samples.back() != request.last) samples.push_back(request.last);

    // Runs parallel to samples; the pairs below are looked at only when every sample has its
    // entry.
    std::vector<bool> sample_reads;
    std::vector<OffsetRange> answered;
    RangeMap map;
    std::size_t done = 0;  // pairs (or samples) finished
    bool out_of_budget = false;
    for (std::uint16_t at : samples) {
        auto reading = prober.reads(at, at);
        const auto reads = co_await std::move(reading);
        if (!reads) {
            out_of_budget = true;
            break;
        }
        sample_reads.push_back(*reads);
        if (*reads) answered.push_back({at, at});
    }
    if (!out_of_budget) {
        for (; done + 1 < samples.size(); ++done) {
            const std::uint16_t low = samples[done], high = samples[done + 1];
            const bool low_reads = sample_reads[done], high_reads = sample_reads[done + 1];
            // Neighbouring offsets have nothing between them, and two refused samples are taken as
            // a refused gap.
            if (high - low <= 1 || (!low_reads && !high_reads)) continue;
            if (low_reads && high_reads) {
                auto covering = cover(prober, low, high, largest_read(request.function), answered);
                const bool covered = co_await std::move(covering);
                // Leaving without ++done keeps done on the unfinished pair, which is where the
                // unprobed part begins. Spans that cover had already added stay in answered.
                if (!covered) break;
                continue;
            }
            auto finding = edge(prober, low, high, low_reads);
            const auto found = co_await std::move(finding);
            if (!found) break;
            // The found offset is the last or first one that reads, so the range runs from the
            // answering sample up to it, or from it up to the answering sample.
            answered.push_back(low_reads ? OffsetRange{low, *found} : OffsetRange{*found, high});
        }
    }
    connection.close();
    // A failure outweighs partial results: ranges found before it are not returned.
    if (prober.failure()) co_return Err{*prober.failure()};
    // Sampling was cut short, by the budget or a cancel, so the whole range is named as unprobed
    // and the few samples that answered are dropped.
    if (out_of_budget) {
        map.unprobed = {{request.first, request.last}};
        answered.clear();
    } else if (done + 1 < samples.size()) {
        map.unprobed = {{samples[done], request.last}};
    }
    map.stopped = prober.stopped();
    map.requests = prober.requests();
    map.answered = merged(std::move(answered));
    co_return map;
}

}  // namespace qv::scan
