// Readers for the records that arrive from the page. Each record is a table of its
// fields in declaration order; the shared struct reader does the rest.
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "modbus/types/json_forms.hpp"
#include "platform/json/struct_reader.hpp"

namespace qv::json {

using namespace qv::modbus;

namespace {

// Enumerations travel as their lower-case texts; the match is case-sensitive.
template <typename E, std::size_t N>
Result<E> read_enum(const Value& v, const std::array<E, N>& members, std::string_view expected) {
    if (!v.is_string()) return Err{invalid_type(v, expected)};
    for (E m : members) {
        if (v.string == to_text(m)) return m;
    }
    return Err{unknown_variant(v.string, expected)};
}

constexpr std::array kRegisterTypes{RegisterType::Int16,  RegisterType::Uint16, RegisterType::Int32,
                                    RegisterType::Float32, RegisterType::Float64, RegisterType::Bool,
                                    RegisterType::Uint32, RegisterType::Int64,  RegisterType::Uint64};
constexpr std::array kEndiannesses{Endianness::Big, Endianness::Little, Endianness::Swapped,
                                   Endianness::LittleSwapped};
constexpr std::array kWriteFunctions{WriteFunction::Multiple, WriteFunction::Single};

// An unsigned field that takes only values from Lo to Hi.
template <auto M, std::uint64_t Lo, std::uint64_t Hi>
std::optional<std::string> read_within(const Value& v, void* record) {
    using Info = detail::MemberOf<M>;
    auto r = read<typename Info::Type>(v);
    if (!r) return std::move(r).take_error().text;
    if (*r < Lo || *r > Hi) return invalid_value(v, fmt::format("an integer from {} to {}", Lo, Hi));
    static_cast<typename Info::Owner*>(record)->*M = *r;
    return std::nullopt;
}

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
    FieldRule{"timeout_ms", {}, Presence::Defaulted, &read_within<&ModbusConfig::timeout_ms, 20, 60000>},
    FieldRule{"retries", {}, Presence::Defaulted, &read_within<&ModbusConfig::retries, 0, 5>},
    field<&ModbusConfig::auto_reconnect>("auto_reconnect", Presence::Defaulted),
    FieldRule{"lost_after_timeouts", {}, Presence::Defaulted,
              &read_within<&ModbusConfig::lost_after_timeouts, 1, 100>},
    FieldRule{"reconnect_max_s", {}, Presence::Defaulted, &read_within<&ModbusConfig::reconnect_max_s, 1, 300>},
    field<&ModbusConfig::tls>("tls", Presence::Defaulted),
};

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
    if (config && config->tls && !(v.is_object() && v.find("port"))) config->port = secure_modbus_port;
    return config;
}

constexpr std::array kSessionOptionsFields{
    FieldRule{"timeout_ms", {}, Presence::Defaulted, &read_within<&SessionOptions::timeout_ms, 20, 60000>},
    FieldRule{"retries", {}, Presence::Defaulted, &read_within<&SessionOptions::retries, 0, 5>},
    field<&SessionOptions::auto_reconnect>("auto_reconnect", Presence::Defaulted),
    FieldRule{"lost_after_timeouts", {}, Presence::Defaulted,
              &read_within<&SessionOptions::lost_after_timeouts, 1, 100>},
    field<&SessionOptions::write_function>("write_function", Presence::Defaulted),
    FieldRule{"reconnect_max_s", {}, Presence::Defaulted, &read_within<&SessionOptions::reconnect_max_s, 1, 300>},
};

constexpr std::array kModbusTagFields{
    field<&ModbusTag::name>("name", Presence::Required),
    field<&ModbusTag::address>("address", Presence::Required),
    field<&ModbusTag::type>("type", Presence::Defaulted),
    field<&ModbusTag::scale>("scale", Presence::Defaulted),
    field<&ModbusTag::register_area>("register_area", Presence::Defaulted),
    field<&ModbusTag::endianness>("endianness", Presence::Defaulted),
    field<&ModbusTag::unit_id>("unit_id", Presence::Defaulted),
};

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

constexpr std::array kSimRegisterDefFields{
    field<&SimRegisterDef::name>("name", Presence::Required),
    field<&SimRegisterDef::unit>("unit", Presence::Required),
    field<&SimRegisterDef::description>("description", Presence::Required),
    field<&SimRegisterDef::initial>("initial", Presence::Required),
    field<&SimRegisterDef::min>("min", Presence::Required),
    field<&SimRegisterDef::max>("max", Presence::Required),
    field<&SimRegisterDef::drift>("drift", Presence::Required),
    field<&SimRegisterDef::is_counter>("isCounter", Presence::Required),
    field<&SimRegisterDef::counter_rate>("counterRate", Presence::Required),
    field<&SimRegisterDef::locked>("locked", Presence::Defaulted),
};

constexpr std::array kSimDeviceProfileFields{
    field<&SimDeviceProfile::id>("id", Presence::Required),
    field<&SimDeviceProfile::manufacturer>("manufacturer", Presence::Required),
    field<&SimDeviceProfile::model>("model", Presence::Required),
    field<&SimDeviceProfile::description>("description", Presence::Required),
    field<&SimDeviceProfile::base_address>("baseAddress", Presence::Required),
    field<&SimDeviceProfile::registers>("registers", Presence::Required),
};

}  // namespace

Result<RegisterType> Read<RegisterType>::from(const Value& v) {
    static const std::string expected =
        one_of({"int16", "uint16", "int32", "float32", "float64", "bool", "uint32", "int64", "uint64"});
    return read_enum(v, kRegisterTypes, expected);
}

Result<Endianness> Read<Endianness>::from(const Value& v) {
    static const std::string expected = one_of({"big", "little", "swapped", "little_swapped"});
    return read_enum(v, kEndiannesses, expected);
}

Result<std::optional<Endianness>> Read<std::optional<Endianness>>::from(const Value& v) {
    if (v.is_null() || (v.is_string() && v.string == "session")) return std::optional<Endianness>{};
    auto e = Read<Endianness>::from(v);
    if (!e) return Err{e.error()};
    return std::optional<Endianness>{*e};
}

Result<std::optional<std::uint8_t>> Read<std::optional<std::uint8_t>>::from(const Value& v) {
    if (v.is_null()) return std::optional<std::uint8_t>{};
    auto u = Read<std::uint8_t>::from(v);
    if (!u) return Err{u.error()};
    return std::optional<std::uint8_t>{*u};
}

Result<WriteFunction> Read<WriteFunction>::from(const Value& v) {
    static const std::string expected = one_of({"multiple", "single"});
    return read_enum(v, kWriteFunctions, expected);
}

Result<ModbusValue> Read<ModbusValue>::from(const Value& v) {
    if (v.is_string()) {
        const std::string& t = v.string;
        const bool negative = !t.empty() && t[0] == '-';
        std::int64_t i = 0;
        std::uint64_t u = 0;
        const char* end = t.data() + t.size();
        auto r = negative ? std::from_chars(t.data(), end, i) : std::from_chars(t.data(), end, u);
        if (t.empty() || r.ec != std::errc{} || r.ptr != end)
            return Err{invalid_value(v, "a number or a decimal integer as text")};
        if (negative) return ModbusValue{i};
        return ModbusValue{u};
    }
    // Integers keep every digit; the tag's type decides what they become.
    if (v.kind == Value::Kind::Uint) return ModbusValue{static_cast<std::uint64_t>(v.uint_value)};
    if (v.kind == Value::Kind::Int) return ModbusValue{static_cast<std::int64_t>(v.int_value)};
    auto x = Read<double>::from(v);
    if (!x) return Err{x.error()};
    return ModbusValue{*x};
}

Result<ModbusConfig> Read<ModbusConfig>::from(const Value& v) {
    return with_secure_port(read_struct<ModbusConfig>(v, "ModbusConfig", kModbusConfigFields), v);
}

Result<SessionOptions> Read<SessionOptions>::from(const Value& v) {
    return read_struct<SessionOptions>(v, "SessionOptions", kSessionOptionsFields);
}

Result<ModbusTag> Read<ModbusTag>::from(const Value& v) {
    return read_struct<ModbusTag>(v, "ModbusTag", kModbusTagFields);
}

Result<SlaveConfig> Read<SlaveConfig>::from(const Value& v) {
    return with_secure_port(read_struct<SlaveConfig>(v, "SlaveConfig", kSlaveConfigFields), v);
}

Result<TlsSettings> Read<TlsSettings>::from(const Value& v) {
    return read_struct<TlsSettings>(v, "TlsSettings", kTlsSettingsFields);
}

Result<std::optional<TlsSettings>> Read<std::optional<TlsSettings>>::from(const Value& v) {
    if (v.is_null()) return std::optional<TlsSettings>{};
    auto tls = Read<TlsSettings>::from(v);
    if (!tls) return Err{tls.error()};
    return std::optional<TlsSettings>{std::move(*tls)};
}

Result<SimRegisterDef> Read<SimRegisterDef>::from(const Value& v) {
    return read_struct<SimRegisterDef>(v, "SimRegisterDef", kSimRegisterDefFields);
}

Result<SimDeviceProfile> Read<SimDeviceProfile>::from(const Value& v) {
    return read_struct<SimDeviceProfile>(v, "SimDeviceProfile", kSimDeviceProfileFields);
}

}  // namespace qv::json
