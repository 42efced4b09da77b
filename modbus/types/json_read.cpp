// Readers for the enumerations and values inside the records (the records themselves
// are read and written by their field tables, json_records.cpp).
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "modbus/types/json_forms.hpp"

namespace qv::json {

using namespace qv::modbus;

namespace {

// Enumerations travel as their texts; the match is case-sensitive.
template <typename E, std::size_t N>
Result<E> read_enum(const Value& v, const std::array<E, N>& members, std::string_view expected) {
    // A value that is not text is a type error, while text that matches no member is an unknown
    // variant. Both errors name the expected texts.
    if (!v.is_string()) return Err{invalid_type(v, expected)};
    for (E m : members) {
        // Comparing with to_text keeps the reader to the spellings the writer uses. A member left
        // out of the array could be written but not read back.
        if (v.string == to_text(m)) return m;
    }
    return Err{unknown_variant(v.string, expected)};
}

// read_enum tries only the members listed here, so a new enumerator needs an entry in its array,
// and its text in the reader's expected list, which serves the error message alone. Their order
// does not matter.
constexpr std::array kRegisterTypes{RegisterType::Int16,  RegisterType::Uint16, RegisterType::Int32,
                                    RegisterType::Float32, RegisterType::Float64, RegisterType::Bool,
                                    RegisterType::Uint32, RegisterType::Int64,  RegisterType::Uint64};
constexpr std::array kEndiannesses{Endianness::Big, Endianness::Little, Endianness::Swapped,
                                   Endianness::LittleSwapped};
constexpr std::array kWriteFunctions{WriteFunction::Multiple, WriteFunction::Single};

}  // namespace

Result<RegisterType> Read<RegisterType>::from(const Value& v) {
    // Built on the first call and kept, so the view handed to read_enum stays valid and later
    // reads do not build the text again.
    static const std::string expected =
        one_of({"int16", "uint16", "int32", "float32", "float64", "bool", "uint32", "int64", "uint64"});
    return read_enum(v, kRegisterTypes, expected);
}

Result<Endianness> Read<Endianness>::from(const Value& v) {
    static const std::string expected = one_of({"big", "little", "swapped", "little_swapped"});
    return read_enum(v, kEndiannesses, expected);
}

Result<std::optional<Endianness>> Read<std::optional<Endianness>>::from(const Value& v) {
    // Both forms are caught before the plain reader, which knows neither. "session" must match
    // exactly; "Session" goes on and is refused as an unknown variant.
    if (v.is_null() || (v.is_string() && v.string == "session")) return std::optional<Endianness>{};
    auto e = Read<Endianness>::from(v);
    if (!e) return Err{e.error()};
    return std::optional<Endianness>{*e};
}

Result<std::optional<std::uint8_t>> Read<std::optional<std::uint8_t>>::from(const Value& v) {
    // Only null means absent. A 0 goes through the number reader and comes back as a present
    // value, so unit 0 stays distinct from no override.
    if (v.is_null()) return std::optional<std::uint8_t>{};
    auto u = Read<std::uint8_t>::from(v);
    if (!u) return Err{u.error()};
    return std::optional<std::uint8_t>{*u};
}

Result<std::optional<TlsSettings>> Read<std::optional<TlsSettings>>::from(const Value& v) {
    // Presence is what turns TLS on: with_secure_port (json_records.cpp) tests this optional, not
    // the settings inside it.
    if (v.is_null()) return std::optional<TlsSettings>{};
    auto tls = Read<TlsSettings>::from(v);
    if (!tls) return Err{tls.error()};
    return std::optional<TlsSettings>{std::move(*tls)};
}

Result<WriteFunction> Read<WriteFunction>::from(const Value& v) {
    static const std::string expected = one_of({"multiple", "single"});
    return read_enum(v, kWriteFunctions, expected);
}

Result<ModbusValue> Read<ModbusValue>::from(const Value& v) {
    if (v.is_string()) {
        const std::string& t = v.string;
        // The sign picks the type: "-5" becomes a signed 64-bit -5 and "5" an unsigned 5. That way
        // both ends fit, from -9223372036854775808 up to 18446744073709551615.
        const bool negative = !t.empty() && t[0] == '-';
        std::int64_t i = 0;
        std::uint64_t u = 0;
        const char* end = t.data() + t.size();
        auto r = negative ? std::from_chars(t.data(), end, i) : std::from_chars(t.data(), end, u);
        // The whole text must be used up: "12x" and "1.5" stop early, "+5" and " 5" do not start,
        // a lone "-" has no digits, and a number beyond 64 bits reports a range error. All are
        // refused, as is empty text.
        if (t.empty() || r.ec != std::errc{} || r.ptr != end)
            return Err{invalid_value(v, "a number or a decimal integer as text")};
        if (negative) return ModbusValue{i};
        return ModbusValue{u};
    }
    // Integers keep every digit; the tag's type decides what they become.
    if (v.kind == Value::Kind::Uint) return ModbusValue{static_cast<std::uint64_t>(v.uint_value)};
    if (v.kind == Value::Kind::Int) return ModbusValue{static_cast<std::int64_t>(v.int_value)};
    // Whatever is neither text nor an integer is left to the reader of doubles, whose error is
    // passed on unchanged.
    auto x = Read<double>::from(v);
    if (!x) return Err{x.error()};
    return ModbusValue{*x};
}

Result<TrafficDirection> Read<TrafficDirection>::from(const Value& v) {
    static const std::string expected = one_of({"TX", "RX"});
    // The array is a temporary that lives until read_enum returns, and the match is returned by
    // value, so nothing refers to it afterwards.
    return read_enum(v, std::array{TrafficDirection::TX, TrafficDirection::RX}, expected);
}

Result<TrafficOutcome> Read<TrafficOutcome>::from(const Value& v) {
    static const std::string expected = one_of({"request", "answer", "exception", "timeout", "error"});
    return read_enum(v,
                     std::array{TrafficOutcome::Request, TrafficOutcome::Answer, TrafficOutcome::Exception,
                                TrafficOutcome::Timeout, TrafficOutcome::Error},
                     expected);
}

Result<SlaveLogKind> Read<SlaveLogKind>::from(const Value& v) {
    static const std::string expected = one_of({"request", "change", "error", "info"});
    return read_enum(
        v, std::array{SlaveLogKind::Request, SlaveLogKind::Change, SlaveLogKind::Error, SlaveLogKind::Info}, expected);
}

Result<FailureKind> Read<FailureKind>::from(const Value& v) {
    static const std::string expected = one_of({"exception", "timeout", "lost", "malformed", "refused"});
    // Same pairing as above: the array decides what is accepted, the expected text only what the
    // error says.
    return read_enum(v,
                     std::array{FailureKind::Exception, FailureKind::Timeout, FailureKind::Lost,
                                FailureKind::Malformed, FailureKind::Refused},
                     expected);
}

}  // namespace qv::json
