#pragma once
// The records shared by the master side, the slave side, the simulator, the scanner
// and the page. Plain values: no handles, no locks.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::modbus {

// Bool is one bit of the coils or discrete inputs (or, in a register area, a register
// read as 0 or 1).
enum class RegisterType { Int16, Uint16, Int32, Float32, Float64, Bool, Uint32, Int64, Uint64 };
enum class Endianness { Big, Little, Swapped, LittleSwapped };
// How a one-register value is written: function 16 always, or function 6.
enum class WriteFunction { Multiple, Single };

// Consecutive 16-bit registers (or bits) that one value of the type occupies.
constexpr unsigned register_count(RegisterType t) {
    switch (t) {
        case RegisterType::Bool:
        case RegisterType::Int16:
        case RegisterType::Uint16: return 1;
        case RegisterType::Int32:
        case RegisterType::Uint32:
        case RegisterType::Float32: return 2;
        case RegisterType::Int64:
        case RegisterType::Uint64:
        case RegisterType::Float64: return 4;
    }
    return 1;
}

std::string default_bind_addr();      // "0.0.0.0"
std::string default_register_area();  // "holding"

// Modbus/TCP Security: the files of a TLS connection, PEM, read once when it opens.
// ca_file: the CA that signs the peer's certificate (the master verifies the slave's; the
// slave the masters'). cert_file and key_file: this side's own certificate and key (the
// slave's are required, the master's needed by slaves that ask for one).
// server_fingerprint (master only): the SHA-256 fingerprint of a slave certificate
// accepted once without a CA, in hex with or without colons.
// require_client_cert (slave only): refuse masters that present no certificate.
struct TlsSettings {
    std::string ca_file;
    std::string cert_file;
    std::string key_file;
    std::string server_fingerprint;
    bool require_client_cert = true;
};

// The port Modbus/TCP Security listens on when none is given.
inline constexpr std::uint16_t secure_modbus_port = 802;

struct ModbusConfig {
    std::optional<std::string> id;
    std::string ip;
    std::uint16_t port = 502;
    std::uint8_t unit_id = 1;
    std::uint64_t interval_ms = 1000;
    Endianness endianness = Endianness::Big;
    std::optional<std::string> bind_addr;
    WriteFunction write_function = WriteFunction::Multiple;
    std::uint32_t timeout_ms = 5000;  // how long one request waits for its answer, 20..60000
    std::uint8_t retries = 0;         // times a timed-out request is sent again, 0..5
    bool auto_reconnect = true;
    // Consecutive time-outs that make the connection lost, 1..100.
    std::uint8_t lost_after_timeouts = 3;
    // The longest pause between reconnect attempts, 1..300 s.
    std::uint16_t reconnect_max_s = 10;
    // Modbus/TCP Security instead of plain Modbus TCP (port 802 unless one is given).
    std::optional<TlsSettings> tls;
};

// How a master session over a serial line behaves; the same keys and ranges as in
// ModbusConfig.
struct SessionOptions {
    std::uint32_t timeout_ms = 5000;
    std::uint8_t retries = 0;
    bool auto_reconnect = true;
    std::uint8_t lost_after_timeouts = 3;
    WriteFunction write_function = WriteFunction::Multiple;
    std::uint16_t reconnect_max_s = 10;
};

// `address` is the zero-based offset on the wire in the tag's area. The area texts are
// "holding", "input", "coil" and "discrete"; any other reads as holding.
// `endianness` and `unit_id`, when given, replace the session's for this tag.
struct ModbusTag {
    std::string name;
    std::uint16_t address = 0;
    RegisterType type = RegisterType::Uint16;
    double scale = 1.0;
    std::string register_area = default_register_area();
    std::optional<Endianness> endianness;
    std::optional<std::uint8_t> unit_id;
};

// Tagged union; members in declaration order Uint16, Int16, Int32, Float32, Float64,
// Int64, UInt64. The 64-bit integers keep values a double cannot hold.
using ModbusValue = std::variant<std::uint16_t, std::int16_t, std::int32_t, float, double, std::int64_t, std::uint64_t>;

// Why a read got no answer, as the page and headless callers read it: what failed, the
// request it failed on and the comm log's line naming it. Exception: the device answered
// with an exception (its code); timeout: no answer in time; lost: the connection failed
// or was lost; malformed: an answer that breaks the protocol or does not fit the
// request; refused: the session was disconnected, before the request or during it
// (none sent: function, address, count and unit 0).
enum class FailureKind { Exception, Timeout, Lost, Malformed, Refused };

struct ReadFailure {
    FailureKind kind = FailureKind::Lost;
    std::uint8_t code = 0;  // the exception code; 0 for the other kinds
    std::uint8_t function = 0;
    std::uint16_t address = 0;
    std::uint16_t count = 0;
    std::uint8_t unit_id = 0;
    // "Exception 02 Illegal Data Address: FC3 at 4999, 2 registers, unit 1"
    std::string text;
};

// A request sent, or what became of it.
enum class TrafficDirection { TX, RX };
// "request" on TX; on RX "answer", "exception", "timeout" or "error".
enum class TrafficOutcome { Request, Answer, Exception, Timeout, Error };

struct TrafficLogEntry {
    std::uint64_t timestamp = 0;
    TrafficDirection direction = TrafficDirection::TX;
    std::uint8_t function_code = 0;
    std::uint16_t address = 0;
    std::string data;
    std::uint16_t length = 0;
    // The ADU as it went over the wire (TCP with its header, RTU with its CRC); empty
    // when no bytes went or came, as for a time-out.
    std::vector<std::uint8_t> frame;
    std::uint8_t unit_id = 0;
    std::uint16_t transaction_id = 0;  // TCP; 0 on a serial line
    std::string medium;                // "tcp" or "rtu"
    TrafficOutcome outcome = TrafficOutcome::Request;
    // For an exception, a time-out or an error, the comm log's line naming it; else empty.
    std::string text;
    // From the first byte sent to the last byte received, for answers and exceptions.
    std::uint64_t response_us = 0;
};

// A master session's counts since it connected or was last reset. `responses` counts
// every answer, exceptions included; `exceptions` holds those by code. Response times
// are of answered requests, in microseconds (0 while none was answered).
struct MasterStats {
    std::uint64_t requests = 0;
    std::uint64_t responses = 0;
    std::map<std::uint8_t, std::uint64_t> exceptions;
    std::uint64_t timeouts = 0;
    std::uint64_t errors = 0;
    std::uint64_t retries = 0;
    std::uint64_t reconnects = 0;
    struct ResponseTimes {
        std::uint64_t min = 0, mean = 0, max = 0, p50 = 0, p95 = 0, p99 = 0;
    } response_us;
};

struct SlaveConfig {
    std::uint16_t port = 502;
    std::uint8_t unit_id = 1;
    std::uint16_t register_count = 100;
    std::string bind_addr = default_bind_addr();
    // Off: only the units served are answered (a TCP request for another gets exception
    // 0B). On: a slave of one unit answers every unit id from its tables; a second unit
    // turns it off.
    bool answer_any_unit = true;
    // IP addresses of the masters let in; empty: anyone. Others are closed at accept.
    std::vector<std::string> allowed_masters;
    // On: every write is answered with IllegalFunction and changes nothing.
    bool read_only = false;
    // Modbus/TCP Security (port 802 unless one is given); writes need a master
    // certificate whose role allows them (modbus/tcp/tls_identity.hpp).
    std::optional<TlsSettings> tls;
};

// What a slave log record is, as the page's log filter sorts it: a master's request
// served, a change of the tables not made by a request (a simulation tick), an error (a
// request refused or rejected, records dropped), or anything else (the server stopped,
// a master refused at accept).
enum class SlaveLogKind { Request, Change, Error, Info };

struct SlaveLogEntry {
    std::uint64_t timestamp = 0;
    std::uint8_t function_code = 0;  // the request's; 0 for a record of no request
    std::uint16_t address = 0;
    std::uint16_t quantity = 0;
    std::string message;
    SlaveLogKind kind = SlaveLogKind::Info;
    std::uint8_t unit_id = 0;  // the unit whose tables served it or a tick changed; 0 for the others
};

struct SimRegisterDef {
    std::string name;
    std::string unit;
    std::string description;
    double initial = 0;
    double min = 0;
    double max = 0;
    double drift = 0;
    bool is_counter = false;
    double counter_rate = 0;
    bool locked = false;
    // What the quantity is to the instrument's model ("current_l1", "active_power", ...);
    // empty: it moves on its own around its start value (instrument_model.hpp).
    std::string role;
    // A setpoint: keeps what a master writes, within min..max (others are refused).
    bool writable = false;
};

struct SimDeviceProfile {
    std::string id;
    std::string manufacturer;
    std::string model;
    std::string description;
    std::uint16_t base_address = 0;
    std::vector<SimRegisterDef> registers;
};

struct ScanResult {
    std::string ip;
    bool port_open = false;
    std::optional<std::string> hostname;
};

}  // namespace qv::modbus
