// The records' JSON forms: one table of fields per record, in declaration order, that
// both reads the record and writes it (platform/json/field_table.hpp). A key that an
// older release spelled otherwise keeps that spelling as the field's old name, read
// for one release and never written.
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "modbus/types/json_forms.hpp"
#include "platform/json/field_table.hpp"

namespace qv::json {

using namespace qv::modbus;

namespace {

// An unsigned field that takes only values from Lo to Hi.
template <auto M, std::uint64_t Lo, std::uint64_t Hi>
std::optional<std::string> read_within(const Value& v, void* record) {
    using Info = detail::MemberOf<M>;
    // The field's own reader runs first, so a value of the wrong type gets that reader's error and
    // only a proper number reaches the range test.
    auto r = read<typename Info::Type>(v);
    if (!r) return std::move(r).take_error().text;
    // Both ends are allowed: with 20 to 60000, the values 20 and 60000 pass and 19 is refused. The
    // record is written only after this test, so a refused value leaves the field as it was.
    if (*r < Lo || *r > Hi) return invalid_value(v, fmt::format("an integer from {} to {}", Lo, Hi));
    // The table passes the record as a bare pointer. The cast holds only if it points to the type
    // that owns M, so a row must stay in its own record's table.
    static_cast<typename Info::Owner*>(record)->*M = *r;
    return std::nullopt;
}

template <auto M, std::uint64_t Lo, std::uint64_t Hi>
constexpr FieldRule within(std::string_view name) {
    // The bounds are template arguments, so each row gets its own instance of read_within behind a
    // plain function pointer, and the table can stay constexpr. Such a row is always Defaulted.
    return checked_field<M>(name, Presence::Defaulted, &read_within<M, Lo, Hi>);
}

// "00 01 0B B7": upper-case hex pairs, one space between; "" for no bytes.
std::string hex_bytes_text(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Two digits and a space for each byte, one character more than is needed, since the first
    // pair has no space before it.
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out.push_back(' ');
        // High half first: 0xB7 gives 'B' from its upper four bits, then '7' from its lower four.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

// A frame travels as upper-case hex pairs separated by one space: "00 01 0B B7".
std::optional<std::string> read_frame(const Value& v, void* record) {
    if (!v.is_string()) return invalid_type(v, "hex pairs as text");
    std::vector<std::uint8_t> bytes;
    const std::string& t = v.string;
    // Each step covers a pair and its separator. In "0B B7" the first pass reads "0B" and finds
    // the space at index 2; the second starts at 3, reads "B7" and ends exactly at the size, 5.
    // Empty text never enters the loop and gives an empty frame.
    for (std::size_t i = 0; i < t.size(); i += 3) {
        unsigned byte = 0;
        // The min keeps a lone last digit from being read past the end: in "0B B" the second pass
        // has one character, stops short of two and is refused. Digits of either case are taken,
        // though the writer uses upper case only.
        const auto r = std::from_chars(t.data() + i, t.data() + std::min(i + 2, t.size()), byte, 16);
        const bool separated = i + 2 == t.size() || (i + 2 < t.size() && t[i + 2] == ' ');
        // Testing where parsing stopped is what refuses a pair such as "0x" or "1 ", where one
        // digit parses and the next character does not.
        if (r.ec != std::errc{} || r.ptr != t.data() + i + 2 || !separated) return invalid_value(v, "hex pairs as text");
        bytes.push_back(static_cast<std::uint8_t>(byte));
    }
    // Stored only after the whole text has been read, so a bad pair further on leaves the record's
    // frame untouched.
    static_cast<TrafficLogEntry*>(record)->frame = std::move(bytes);
    return std::nullopt;
}

Json write_frame(const void* record) { return hex_bytes_text(static_cast<const TrafficLogEntry*>(record)->frame); }

// Exceptions by code, keyed by the code as two hex digits: {"02": 3}.
std::optional<std::string> read_exceptions(const Value& v, void* record) {
    // The keys carry the codes, so an array of counts is refused as the wrong type.
    if (!v.is_object()) return invalid_type(v, "a map");
    auto& out = static_cast<MasterStats*>(record)->exceptions;
    for (const auto& [key, count] : v.object) {
        unsigned code = 0;
        const auto r = std::from_chars(key.data(), key.data() + key.size(), code, 16);
        // The length test comes first and refuses "2" and "002". Two hex digits cannot exceed FF,
        // that is 255, so the cast to a byte below loses nothing.
        if (key.size() != 2 || r.ec != std::errc{} || r.ptr != key.data() + 2)
            return invalid_value(v, "exception codes as two hex digits");
        auto n = read<std::uint64_t>(count);
        if (!n) return std::move(n).take_error().text;
        // Parsing takes either case, so "0a" and "0A" both mean code 10; were both present, the
        // later one read would replace the earlier count.
        out[static_cast<std::uint8_t>(code)] = *n;
    }
    return std::nullopt;
}

// The zero padding is what lets read_exceptions take the keys back: code 2 is written "02" and
// code 10 "0A". The value is built as an object even with no exceptions, since the reader takes
// nothing else.
Json write_exceptions(const void* record) {
    Json::object_t out;
    for (const auto& [code, n] : static_cast<const MasterStats*>(record)->exceptions)
        out.emplace_back(fmt::format("{:02X}", code), n);
    return Json(std::move(out));
}

// The address is the one Required row. The four ranges here are repeated in kSessionOptionsFields
// and must be changed in both, or a value accepted in one form would be refused in the other. A
// missing port may still be replaced after the table has run, by with_secure_port.
constexpr std::array kModbusConfigFields{
    field<&ModbusConfig::id>("id", Presence::Optional),
    // The page's older forms call the address "host".
    field<&ModbusConfig::ip>("ip", Presence::Required, "host"),
    field<&ModbusConfig::port>("port", Presence::Defaulted),
    field<&ModbusConfig::unit_id>("unit_id", Presence::Defaulted),
    field<&ModbusConfig::interval_ms>("interval_ms", Presence::Defaulted),
    field<&ModbusConfig::endianness>("endianness", Presence::Defaulted),
    field<&ModbusConfig::bind_addr>("bind_addr", Presence::Defaulted),
    field<&ModbusConfig::write_function>("write_function", Presence::Defaulted),
    within<&ModbusConfig::timeout_ms, 20, 60000>("timeout_ms"),
    within<&ModbusConfig::retries, 0, 5>("retries"),
    field<&ModbusConfig::auto_reconnect>("auto_reconnect", Presence::Defaulted),
    within<&ModbusConfig::lost_after_timeouts, 1, 100>("lost_after_timeouts"),
    within<&ModbusConfig::reconnect_max_s, 1, 300>("reconnect_max_s"),
    field<&ModbusConfig::tls>("tls", Presence::Defaulted),
};

// Each row stands alone and none is Required, so the table does not tell whether the files named
// suit a master or a slave; make_tls_client_context and make_tls_server_context receive the
// settings for that. The fingerprint is read as given, not brought to its normal form here.
constexpr std::array kTlsSettingsFields{
    field<&TlsSettings::ca_file>("ca_file", Presence::Defaulted),
    field<&TlsSettings::cert_file>("cert_file", Presence::Defaulted),
    field<&TlsSettings::key_file>("key_file", Presence::Defaulted),
    field<&TlsSettings::server_fingerprint>("server_fingerprint", Presence::Defaulted),
    field<&TlsSettings::require_client_cert>("require_client_cert", Presence::Defaulted),
};

// A TLS config without a port of its own takes Modbus/TCP Security's.
template <typename Config>
Result<Config> with_secure_port(Result<Config> config, const Value& v) {
    // The raw value is asked for the key because the finished record cannot tell a default port
    // from the same number given outright. With TLS settings and no "port", the secure port is
    // set; with "port": 502 it stays 502; without TLS the record's default stands. A failed read
    // is tested first and passes through unchanged.
    if (config && config->tls && !(v.is_object() && v.find("port"))) config->port = secure_modbus_port;
    return config;
}

// The same limits as in kModbusConfigFields, without the address and the other connection fields.
constexpr std::array kSessionOptionsFields{
    within<&SessionOptions::timeout_ms, 20, 60000>("timeout_ms"),
    within<&SessionOptions::retries, 0, 5>("retries"),
    field<&SessionOptions::auto_reconnect>("auto_reconnect", Presence::Defaulted),
    within<&SessionOptions::lost_after_timeouts, 1, 100>("lost_after_timeouts"),
    field<&SessionOptions::write_function>("write_function", Presence::Defaulted),
    within<&SessionOptions::reconnect_max_s, 1, 300>("reconnect_max_s"),
};

// Only a name and an address are needed. The word order and unit are overrides, read by the
// optional readers in json_read.cpp, so null there leaves them absent.
constexpr std::array kModbusTagFields{
    field<&ModbusTag::name>("name", Presence::Required),
    field<&ModbusTag::address>("address", Presence::Required),
    field<&ModbusTag::type>("type", Presence::Defaulted),
    field<&ModbusTag::scale>("scale", Presence::Defaulted),
    field<&ModbusTag::register_area>("register_area", Presence::Defaulted),
    field<&ModbusTag::endianness>("endianness", Presence::Defaulted),
    field<&ModbusTag::unit_id>("unit_id", Presence::Defaulted),
};

// No row is Required, so a slave can be described by just the keys that differ from the record's
// defaults. The port goes through the same TLS step as a master's.
constexpr std::array kSlaveConfigFields{
    field<&SlaveConfig::port>("port", Presence::Defaulted),
    field<&SlaveConfig::unit_id>("unit_id", Presence::Defaulted),
    field<&SlaveConfig::register_count>("register_count", Presence::Defaulted),
    field<&SlaveConfig::bind_addr>("bind_addr", Presence::Defaulted),
    field<&SlaveConfig::answer_any_unit>("answer_any_unit", Presence::Defaulted),
    field<&SlaveConfig::allowed_masters>("allowed_masters", Presence::Defaulted),
    field<&SlaveConfig::read_only>("read_only", Presence::Defaulted),
    field<&SlaveConfig::tls>("tls", Presence::Defaulted),
};

// The last three rows are Defaulted, so a definition without them still reads, while the rows
// above must be present. The two camel-case names are accepted on reading only.
constexpr std::array kSimRegisterDefFields{
    field<&SimRegisterDef::name>("name", Presence::Required),
    field<&SimRegisterDef::unit>("unit", Presence::Required),
    field<&SimRegisterDef::description>("description", Presence::Required),
    field<&SimRegisterDef::initial>("initial", Presence::Required),
    field<&SimRegisterDef::min>("min", Presence::Required),
    field<&SimRegisterDef::max>("max", Presence::Required),
    field<&SimRegisterDef::drift>("drift", Presence::Required),
    field<&SimRegisterDef::is_counter>("is_counter", Presence::Required, "isCounter"),
    field<&SimRegisterDef::counter_rate>("counter_rate", Presence::Required, "counterRate"),
    field<&SimRegisterDef::locked>("locked", Presence::Defaulted),
    field<&SimRegisterDef::role>("role", Presence::Defaulted),
    field<&SimRegisterDef::writable>("writable", Presence::Defaulted),
};

// Each entry of "registers" has the form given by kSimRegisterDefFields, so a change to that table
// changes what a profile accepts.
constexpr std::array kSimDeviceProfileFields{
    field<&SimDeviceProfile::id>("id", Presence::Required),
    field<&SimDeviceProfile::manufacturer>("manufacturer", Presence::Required),
    field<&SimDeviceProfile::model>("model", Presence::Required),
    field<&SimDeviceProfile::description>("description", Presence::Required),
    field<&SimDeviceProfile::base_address>("base_address", Presence::Required, "baseAddress"),
    field<&SimDeviceProfile::registers>("registers", Presence::Required),
};

// The frame row is spelled out because its JSON is text made by this file's own functions, not the
// form its byte vector would get from field. The empty second member means it has no old name.
constexpr std::array kTrafficLogEntryFields{
    field<&TrafficLogEntry::timestamp>("timestamp", Presence::Defaulted),
    field<&TrafficLogEntry::direction>("direction", Presence::Defaulted),
    field<&TrafficLogEntry::function_code>("function_code", Presence::Defaulted),
    field<&TrafficLogEntry::address>("address", Presence::Defaulted),
    field<&TrafficLogEntry::data>("data", Presence::Defaulted),
    field<&TrafficLogEntry::length>("length", Presence::Defaulted),
    FieldRule{"frame", {}, Presence::Defaulted, &read_frame, &write_frame},
    field<&TrafficLogEntry::unit_id>("unit_id", Presence::Defaulted),
    field<&TrafficLogEntry::transaction_id>("transaction_id", Presence::Defaulted),
    field<&TrafficLogEntry::medium>("medium", Presence::Defaulted),
    field<&TrafficLogEntry::outcome>("outcome", Presence::Defaulted),
    field<&TrafficLogEntry::text>("text", Presence::Defaulted),
    field<&TrafficLogEntry::response_us>("response_us", Presence::Defaulted),
};

using ResponseTimes = MasterStats::ResponseTimes;
// The alias gives the macro below a plain name to turn into text, so the reader is given
// "ResponseTimes" as the record's name.
constexpr std::array kResponseTimesFields{
    field<&ResponseTimes::min>("min", Presence::Defaulted),   field<&ResponseTimes::mean>("mean", Presence::Defaulted),
    field<&ResponseTimes::max>("max", Presence::Defaulted),   field<&ResponseTimes::p50>("p50", Presence::Defaulted),
    field<&ResponseTimes::p95>("p95", Presence::Defaulted),   field<&ResponseTimes::p99>("p99", Presence::Defaulted),
};

// The exceptions row brings its own pair of functions, since its keys are hex text rather than
// field names.
constexpr std::array kMasterStatsFields{
    field<&MasterStats::requests>("requests", Presence::Defaulted),
    field<&MasterStats::responses>("responses", Presence::Defaulted),
    FieldRule{"exceptions", {}, Presence::Defaulted, &read_exceptions, &write_exceptions},
    field<&MasterStats::timeouts>("timeouts", Presence::Defaulted),
    field<&MasterStats::errors>("errors", Presence::Defaulted),
    field<&MasterStats::retries>("retries", Presence::Defaulted),
    field<&MasterStats::reconnects>("reconnects", Presence::Defaulted),
    field<&MasterStats::response_us>("response_us", Presence::Defaulted),
};

constexpr std::array kSlaveLogEntryFields{
    field<&SlaveLogEntry::timestamp>("timestamp", Presence::Defaulted),
    field<&SlaveLogEntry::function_code>("function_code", Presence::Defaulted),
    field<&SlaveLogEntry::address>("address", Presence::Defaulted),
    field<&SlaveLogEntry::quantity>("quantity", Presence::Defaulted),
    field<&SlaveLogEntry::message>("message", Presence::Defaulted),
    field<&SlaveLogEntry::kind>("kind", Presence::Defaulted),
    field<&SlaveLogEntry::unit_id>("unit_id", Presence::Defaulted),
};

// The kind is the one thing a failure must state; the code, function, address and the rest may be
// left out.
constexpr std::array kReadFailureFields{
    field<&ReadFailure::kind>("kind", Presence::Required),
    field<&ReadFailure::code>("code", Presence::Defaulted),
    field<&ReadFailure::function>("function", Presence::Defaulted),
    field<&ReadFailure::address>("address", Presence::Defaulted),
    field<&ReadFailure::count>("count", Presence::Defaulted),
    field<&ReadFailure::unit_id>("unit_id", Presence::Defaulted),
    field<&ReadFailure::text>("text", Presence::Defaulted),
};

constexpr std::array kScanResultFields{
    field<&ScanResult::ip>("ip", Presence::Required),
    field<&ScanResult::port_open>("port_open", Presence::Defaulted),
    field<&ScanResult::hostname>("hostname", Presence::Defaulted),
};

}  // namespace

// Each record's reader and writer, both from its table.
#define QV_RECORD_JSON(Record, table)                                                                      \
    Result<Record> Read<Record>::from(const Value& v) { return read_struct<Record>(v, #Record, table); } \
    Json Write<Record>::to(const Record& r) { return write_struct(r, table); }

// Each use defines the two members that json_forms.hpp declares, so a new record needs a line
// there, a table above and a line here. ModbusConfig and SlaveConfig are written out below
// instead, because their readers have a step after the table.
QV_RECORD_JSON(TlsSettings, kTlsSettingsFields)
QV_RECORD_JSON(SessionOptions, kSessionOptionsFields)
QV_RECORD_JSON(ModbusTag, kModbusTagFields)
QV_RECORD_JSON(SimRegisterDef, kSimRegisterDefFields)
QV_RECORD_JSON(SimDeviceProfile, kSimDeviceProfileFields)
QV_RECORD_JSON(TrafficLogEntry, kTrafficLogEntryFields)
QV_RECORD_JSON(ResponseTimes, kResponseTimesFields)
QV_RECORD_JSON(MasterStats, kMasterStatsFields)
QV_RECORD_JSON(SlaveLogEntry, kSlaveLogEntryFields)
QV_RECORD_JSON(ReadFailure, kReadFailureFields)
QV_RECORD_JSON(ScanResult, kScanResultFields)

#undef QV_RECORD_JSON

Result<ModbusConfig> Read<ModbusConfig>::from(const Value& v) {
    // The value is passed a second time so that with_secure_port can look for the "port" key
    // itself.
    return with_secure_port(read_struct<ModbusConfig>(v, "ModbusConfig", kModbusConfigFields), v);
}
Json Write<ModbusConfig>::to(const ModbusConfig& r) { return write_struct(r, kModbusConfigFields); }

Result<SlaveConfig> Read<SlaveConfig>::from(const Value& v) {
    // As for ModbusConfig, the port is settled after the table has run, since that step needs to
    // know whether TLS settings were read.
    return with_secure_port(read_struct<SlaveConfig>(v, "SlaveConfig", kSlaveConfigFields), v);
}
Json Write<SlaveConfig>::to(const SlaveConfig& r) { return write_struct(r, kSlaveConfigFields); }

}  // namespace qv::json
