#pragma once
// The protocol-neutral face of a master session. The master commands use a session only
// through these operations, so another transport (a serial line) can stand in its place.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "modbus/types/records.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"
#include "protocol/error.hpp"

namespace qv::protocol {

template <typename T>
using Outcome = std::variant<T, ProtocolError>;  // index 0: success

struct Done {};

struct ReadOutcome {
    std::vector<modbus::ModbusValue> values;  // one per tag; not-a-number where none came
    // The first failure of the read's requests, or why none was sent; the read fails as
    // a whole when it has one and no request was answered.
    std::optional<modbus::ReadFailure> failure;
    bool answered = false;
    // With read_with_words: per tag, the register words its value was decoded from, as
    // they came off the wire (one word of 0 or 1 per bit; none without a value).
    std::vector<std::vector<std::uint16_t>> words;
};

class ProtocolClient {
public:
    virtual ~ProtocolClient() = default;

    // Exactly one value per tag, in tag order; failures show as not-a-number values.
    virtual Task<ReadOutcome> read(std::vector<modbus::ModbusTag> tags) = 0;
    // The same read, with the words each value was decoded from.
    virtual Task<ReadOutcome> read_with_words(std::vector<modbus::ModbusTag> tags) = 0;
    // `function` 5, 6, 15 or 16 sends the value with that function; none lets the client
    // choose (5 for a coil, 16 for registers, 6 where the device refused 16).
    virtual Task<Outcome<Done>> write(modbus::ModbusTag tag, modbus::ModbusValue value,
                                      std::optional<std::uint8_t> function = std::nullopt) = 0;
    virtual Task<Outcome<Done>> disconnect() = 0;
    // Ends what is in flight at once and refuses later requests; callable from any thread
    // while the session lives. A disconnect() still follows.
    virtual void interrupt() = 0;
    // The session's counts at the wire; callable from any thread while the session lives.
    virtual modbus::MasterStats statistics(bool reset) = 0;
    // While the connection is lost: the next reconnect attempt is made now, not when its
    // pause runs out. True when that started an attempt, false when one was under way
    // already; the error says why there is nothing to retry. From any thread.
    virtual Task<Result<bool>> reconnect_now() = 0;
    // connect is each implementation's own factory: a client exists only connected.
};

// Uint16, Int16 and Int32 convert exactly, Float32 widens exactly, Float64 is unchanged.
inline double to_number(const modbus::ModbusValue& v) {
    return std::visit([](auto x) { return static_cast<double>(x); }, v);
}

}  // namespace qv::protocol
