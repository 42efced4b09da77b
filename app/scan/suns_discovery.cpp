/*
 * Searches each candidate unit at a fixed list of offsets for the two marker words, then follows
 * the chain of models behind the first marker found and decodes each one. The search and the walk
 * read only through a RegisterSource; the TCP source turns each Modbus exchange into a ReadOutcome
 * whose kind decides whether to try the next offset, leave the unit or give up. The TCP entry
 * point opens one connection, runs the whole search over it and closes it.
 */
#include "app/scan/suns_discovery.hpp"

#include <algorithm>
#include <variant>

#include "app/scan/probe.hpp"
#include "app/scan/scan_connection.hpp"
#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/request_codec.hpp"

namespace qv::sunspec {

namespace {

using Clock = std::chrono::steady_clock;

// Registers one read may ask for.
constexpr unsigned kWidest = 125;
// A chain longer than this is not a device's: a loop or a misread.
constexpr unsigned kMostModels = 64;

std::string at_text(std::uint8_t unit, std::uint16_t address) {
    return "unit " + std::to_string(unit) + " offset " + std::to_string(address);
}

// Callers come here with kind words only when the reply was too short, so that case leaves the
// switch for the last message.
std::string failure_text(const ReadOutcome& r, std::uint8_t unit, std::uint16_t address) {
    switch (r.kind) {
        case ReadOutcome::Kind::refused: return "The device refuses the read at " + at_text(unit, address);
        case ReadOutcome::Kind::silent: return "No answer to the read at " + at_text(unit, address);
        case ReadOutcome::Kind::broken: return "The answer is not Modbus TCP, or the device closed the connection";
        case ReadOutcome::Kind::stopped: return "SunSpec discovery was cancelled";
        case ReadOutcome::Kind::words: break;
    }
    return "The device answered fewer registers than asked at " + at_text(unit, address);
}

// Reads [address, address + count) in requests of at most kWidest registers.
Task<Result<std::vector<std::uint16_t>>> read_span(RegisterSource& source, std::uint8_t unit, std::uint16_t address,
                                                   unsigned count) {
    // A model of length 200 is asked for as 202 registers: 125 at address, then 77 at address +
    // 125. One failed request fails the whole span, so on success the result holds exactly count
    // words.
    std::vector<std::uint16_t> out;
    out.reserve(count);
    while (out.size() < count) {
        const auto at = static_cast<std::uint16_t>(address + out.size());
        const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(kWidest, count - out.size()));
        auto reading = source.read(unit, at, n);
        ReadOutcome r = co_await std::move(reading);
        if (r.kind != ReadOutcome::Kind::words || r.words.size() < n) co_return Err{failure_text(r, unit, at)};
        // Only the n words asked for are kept; surplus words in a reply would shift every register
        // after them.
        out.insert(out.end(), r.words.begin(), r.words.begin() + n);
    }
    co_return out;
}

}  // namespace

// The order matters, because the search stops at the first marker: the three usual bases come
// before their neighbours. Offset 0 has no register below it, so only 1 stands beside it.
std::vector<std::uint16_t> marker_offsets() { return {40000, 0, 50000, 39999, 40001, 1, 49999, 50001}; }

// The asked unit stays first and is not tried twice: unit 2 with try_units gives 2, 1, 126, 200,
// 240.
std::vector<std::uint8_t> candidate_units(std::uint8_t unit, bool try_units) {
    std::vector<std::uint8_t> out{unit};
    if (try_units)
        for (std::uint8_t u : {1, 2, 126, 200, 240})
            if (std::find(out.begin(), out.end(), u) == out.end()) out.push_back(u);
    return out;
}

Task<Result<std::vector<DecodedModel>>> walk_models(RegisterSource& source, std::uint8_t unit, std::uint16_t base) {
    std::vector<DecodedModel> models;
    // Wider than a register address on purpose: a sum past 65535 must stay visible to the range
    // check below instead of wrapping to a low address.
    unsigned address = base + 2u;
    // Each model is read together with the next one's ID and L, so the chain costs one
    // request per model (plus one for the first header) where a model fits in one read.
    auto heading = read_span(source, unit, static_cast<std::uint16_t>(address), 2);
    auto header = co_await std::move(heading);
    if (!header) co_return std::move(header).take_error();
    std::vector<std::uint16_t> head = std::move(header).value();
    // At the top of each round, head holds the ID and L found at address. An end marker right
    // after the base gives an empty list, not an error.
    while (head[0] != kEndOfChain) {
        // Checked after the end marker, so a chain of exactly 64 models still succeeds; a 65th
        // header fails before its body is read.
        if (models.size() >= kMostModels)
            co_return Err{"The model chain at offset " + std::to_string(base) + " does not end after " +
                          std::to_string(kMostModels) + " models"};
        const std::uint16_t length = head[1];
        const unsigned next = address + 2u + length;
        // The next header's two registers must exist as well. At address 65000 a length of 532
        // puts next at 65534, which just fits; 533 is refused. This also keeps the narrowing casts
        // below from losing bits.
        if (next + 2u > 65536u)
            co_return Err{"Model " + std::to_string(head[0]) + " at offset " + std::to_string(address) +
                          " runs past the last register"};
        // The body is L registers plus the next header, so a length up to 123 fits in one request.
        // With length 0 only the next header is read.
        auto reading = read_span(source, unit, static_cast<std::uint16_t>(address + 2u), length + 2u);
        auto body = co_await std::move(reading);
        if (!body) co_return std::move(body).take_error();
        std::vector<std::uint16_t> words = head;
        // The decoder wants the model from its ID register on, so the header read in the round
        // before goes in front and the next model's header is left off.
        words.insert(words.end(), body->begin(), body->end() - 2);
        models.push_back(decode_model(static_cast<std::uint16_t>(address), words));
        // The body has at least two words here, since the read gave exactly length + 2, so
        // stepping back two from its end is valid.
        head.assign(body->end() - 2, body->end());
        address = next;
    }
    co_return models;
}

Task<Result<Found>> discover(RegisterSource& source, std::vector<std::uint8_t> units) {
    std::string last_problem;
    for (const std::uint8_t unit : units) {
        for (const std::uint16_t base : marker_offsets()) {
            auto reading = source.read(unit, base, 2);
            const ReadOutcome r = co_await std::move(reading);
            // A cancelled run or a broken connection ends the whole search, as the other units
            // would be asked through the same source.
            if (r.kind == ReadOutcome::Kind::stopped) co_return Err{failure_text(r, unit, base)};
            if (r.kind == ReadOutcome::Kind::broken) co_return Err{failure_text(r, unit, base)};
            if (r.kind == ReadOutcome::Kind::silent) {
                // A later silent unit overwrites this, so the final message names just the last
                // one: with units 1 and 2 both silent it ends in "(unit 2 does not answer)".
                last_problem = "unit " + std::to_string(unit) + " does not answer";
                break;  // a unit that is not there stays silent at every offset
            }
            // A refusal, a short reply or other contents rule out this offset alone; the unit did
            // answer, so its next offset is tried.
            if (r.kind != ReadOutcome::Kind::words || r.words.size() < 2 || r.words[0] != kMarkerHigh ||
                r.words[1] != kMarkerLow)
                continue;
            auto walking = walk_models(source, unit, base);
            auto models = co_await std::move(walking);
            // Once a marker is found, a failure in its chain is the result of the search; no
            // further offset or unit is tried.
            if (!models) co_return std::move(models).take_error();
            co_return Found{base, unit, std::move(models).value()};
        }
    }
    std::string tried;
    for (auto u : units) tried += (tried.empty() ? "" : ", ") + std::to_string(u);
    co_return Err{"No SunSpec marker (\"SunS\") at offsets 40000, 0 or 50000 on unit" +
                  std::string(units.size() > 1 ? "s " : " ") + tried + (last_problem.empty() ? "" : " (" + last_problem + ")")};
}

namespace {

// Keeps references to the connection and the request, so both must outlive it and every read still
// under way.
class TcpSource final : public RegisterSource {
public:
    TcpSource(scan::ScanConnection& connection, const TcpDiscoveryRequest& request)
        : connection_(connection), request_(request) {}

    Task<ReadOutcome> read(std::uint8_t unit, std::uint16_t address, std::uint16_t count) override {
        ReadOutcome out;
        // The deadline is worked out anew for each read, so the timeout limits one request and not
        // the whole search.
        auto asking = connection_.transact(unit, modbus::read_request_pdu(modbus::fc::read_holding_registers, address, count),
                                           Clock::now() + request_.timeout, request_.stop);
        const scan::Exchange exchange = co_await std::move(asking);
        switch (exchange.kind) {
            case scan::Exchange::Kind::timeout: out.kind = ReadOutcome::Kind::silent; co_return out;
            case scan::Exchange::Kind::stopped: out.kind = ReadOutcome::Kind::stopped; co_return out;
            case scan::Exchange::Kind::closed:
            case scan::Exchange::Kind::not_modbus: out.kind = ReadOutcome::Kind::broken; co_return out;
            case scan::Exchange::Kind::reply: break;
        }
        const auto decoded = modbus::decode_reply_pdu(exchange.pdu);
        const auto* reply = std::get_if<modbus::ReplyPdu>(&decoded);
        // The function is checked before the content, so an answer to some other function counts
        // as broken and not as a refusal.
        if (!reply || reply->function != modbus::fc::read_holding_registers) {
            out.kind = ReadOutcome::Kind::broken;
        } else if (const auto* words = std::get_if<modbus::ReadRegistersResponse>(&reply->reply)) {
            out.kind = ReadOutcome::Kind::words;
            // The number of words is not compared with count here; the callers check it before
            // they use them.
            out.words.assign(words->words.begin(), words->words.end());
        } else {
            out.kind = ReadOutcome::Kind::refused;  // an exception: 02 past the device's table, 0A/0B from a gateway
        }
        co_return out;
    }

private:
    scan::ScanConnection& connection_;
    const TcpDiscoveryRequest& request_;
};

// Lower limit for opening the connection: a request timeout of 200 ms still allows 1000 ms to
// connect, while 3000 ms stays 3000.
constexpr std::chrono::milliseconds kConnectAtLeast{1000};

}  // namespace

// The request is taken by value so that it lives in the coroutine's frame: the source refers to it
// across every suspension.
Task<Result<Found>> discover_over_tcp(TcpDiscoveryRequest request) {
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    const auto wait = std::max(request.timeout, kConnectAtLeast);
    auto opening = scan::open_connection(socket, request.host, request.port, Clock::now() + wait);
    const bool open = co_await std::move(opening);
    if (!open)
        co_return Err{"No connection to " + request.host + ":" + std::to_string(request.port) + " within " +
                      std::to_string(wait.count()) + " ms"};
    scan::ScanConnection connection(std::move(socket));
    TcpSource source(connection, request);
    auto finding = discover(source, candidate_units(request.unit, request.try_units));
    auto found = co_await std::move(finding);
    // Reached for a failed search too, as the error travels inside found until the return.
    connection.close();
    co_return found;
}

}  // namespace qv::sunspec
