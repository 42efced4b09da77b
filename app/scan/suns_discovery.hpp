#pragma once
// Finding a SunSpec device's models: the "SunS" marker at the usual bases (and one
// register either side), on the asked unit and, if wished, the units makers favour; then
// the chain of models from base + 2 to the end marker, each model read with its
// scale factors in one request where it fits.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/scan/scan_stop.hpp"
#include "app/scan/suns_decode.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::sunspec {

struct ReadOutcome {
    enum class Kind { words, refused, silent, broken, stopped };
    Kind kind = Kind::silent;
    std::vector<std::uint16_t> words;
};

// Holding registers of one unit, however they are reached.
class RegisterSource {
public:
    virtual ~RegisterSource() = default;
    // Made first and awaited by name (README "g++ 12 and coroutines").
    virtual Task<ReadOutcome> read(std::uint8_t unit, std::uint16_t address, std::uint16_t count) = 0;
};

// Offsets tried for the marker, in order.
std::vector<std::uint16_t> marker_offsets();
// The units tried: the asked one, then (if `try_units`) 1, 2, 126, 200 and 240.
std::vector<std::uint8_t> candidate_units(std::uint8_t unit, bool try_units);

struct Found {
    std::uint16_t base = 0;
    std::uint8_t unit = 0;
    std::vector<DecodedModel> models;
};

// The models from base + 2 until the end marker (or a model that runs past 65535). Fails
// when a read in the chain is refused or unanswered.
Task<Result<std::vector<DecodedModel>>> walk_models(RegisterSource& source, std::uint8_t unit, std::uint16_t base);

// The first unit and base that carry the marker, walked. A unit that does not answer at
// all is left after its first read.
Task<Result<Found>> discover(RegisterSource& source, std::vector<std::uint8_t> units);

struct TcpDiscoveryRequest {
    std::string host;
    std::uint16_t port = 502;
    std::uint8_t unit = 1;
    bool try_units = false;
    std::chrono::milliseconds timeout{1000};  // per request
    const scan::StopFlag* stop = nullptr;
};

Task<Result<Found>> discover_over_tcp(TcpDiscoveryRequest request);

}  // namespace qv::sunspec
