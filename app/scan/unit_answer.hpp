#pragma once
// What answers at one unit of a connection: a read of one holding register at offset 0,
// then, for a device, who it says it is (function 43/14 basic identification, and
// function 17 where that gives nothing).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/scan/scan_connection.hpp"
#include "platform/json/value.hpp"

namespace qv::scan {

struct Identity {
    std::string vendor;
    std::string product_code;
    std::string revision;
    std::string server_id;  // the readable text of a function 17 report
};

struct UnitAnswer {
    enum class Kind {
        registers,   // the register was read
        exception,   // a device answered with an exception (code)
        gateway,     // a gateway answered 0A or 0B: no device behind it at that unit
        not_modbus,  // the peer's bytes are not Modbus TCP
        silent,      // no answer within the timeout
        closed,      // the peer closed the connection instead of answering
        stopped,     // the run was cancelled
    };
    Kind kind = Kind::silent;
    std::uint8_t code = 0;
    std::optional<Identity> identity;

    bool is_device() const { return kind == Kind::registers || kind == Kind::exception; }
};

// The read at offset 0, each request within `timeout`. Made first and awaited by name
// (README "g++ 12 and coroutines").
Task<UnitAnswer> ask_unit(ScanConnection& connection, std::uint8_t unit, std::chrono::milliseconds timeout,
                          const StopFlag* stop);

// 43/14 (following "more follows" for a few replies), then 17 when 43/14 named nothing.
Task<std::optional<Identity>> identify_unit(ScanConnection& connection, std::uint8_t unit,
                                            std::chrono::milliseconds timeout, const StopFlag* stop);

// "Modbus device: Acme PM-100, 1.2", "Modbus, exception 02 at 0", "gateway: no device at
// unit 3 (0B)", "port open, not Modbus", "port open, no Modbus answer within 500 ms".
std::string describe(const UnitAnswer& answer, std::uint8_t unit, std::chrono::milliseconds timeout);

// "registers", "exception", "gateway", "not_modbus", "silent", "closed", "stopped".
const char* kind_text(UnitAnswer::Kind kind);

// {"vendor", "product_code", "revision", "server_id"}, empty texts as null; null without one.
Json identity_json(const std::optional<Identity>& identity);

}  // namespace qv::scan
