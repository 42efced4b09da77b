#pragma once
// A record's JSON form, described once by a table of its fields in declaration order:
// the same table reads the record and writes it, so each key is spelled in one place.
//
// Reading accepts two forms:
//   - an object: keys matched by name or by the field's older spelling, unknown keys
//     ignored, a key (or a name and its older spelling together) given twice is a
//     duplicate, absent required fields are reported in declaration order after the
//     members were read;
//   - an array of the field values in declaration order: a required or optional
//     field must have its element, a defaulted one may be left off at the end, and
//     more elements than fields is an error.
// Anything else is the wrong type, expected "struct <Name>".
//
// Writing gives an object with every field under its name, in table order.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/read.hpp"
#include "platform/json/write.hpp"

namespace qv::json {

enum class Presence {
    Required,   // must be given in either form
    Optional,   // may be absent from an object; holds its place in an array
    Defaulted,  // may be absent from an object and left off the end of an array
};

struct FieldRule {
    std::string_view name;
    // A spelling readers of an older release sent, still read; never written. Empty: none.
    std::string_view old_name;
    Presence presence;
    // Reads the value into the field of the record behind the pointer; a message on failure.
    std::optional<std::string> (*read)(const Value&, void* record);
    // The field of the record behind the pointer as JSON.
    Json (*write)(const void* record);
};

// While one lives, the keys that object forms read on this thread carried and no field
// took are noted in it, as "struct Name: `key`". Reading ignores such keys all the same;
// the check of the page's recorded calls (tests/page_calls) uses this to find keys the
// page sends in vain. Keys read under a field's older spelling are noted apart, as
// "struct Name: `old` is the older spelling of `new`": the page sends only current ones.
class IgnoredKeys {
public:
    IgnoredKeys();
    ~IgnoredKeys();
    IgnoredKeys(const IgnoredKeys&) = delete;
    IgnoredKeys& operator=(const IgnoredKeys&) = delete;

    const std::vector<std::string>& keys() const { return keys_; }
    const std::vector<std::string>& older_spellings() const { return older_; }
    void note(std::string text) { keys_.push_back(std::move(text)); }
    void note_older(std::string text) { older_.push_back(std::move(text)); }

private:
    std::vector<std::string> keys_;
    std::vector<std::string> older_;
    IgnoredKeys* outer_;
};

namespace detail {

template <auto M>
struct MemberOf;
template <typename S, typename T, T S::*M>
struct MemberOf<M> {
    using Owner = S;
    using Type = T;
};

template <auto M>
std::optional<std::string> read_member(const Value& v, void* record) {
    using Info = MemberOf<M>;
    auto r = read<typename Info::Type>(v);
    if (!r) return std::move(r).take_error().text;
    static_cast<typename Info::Owner*>(record)->*M = std::move(r).value();
    return std::nullopt;
}

template <auto M>
Json write_member(const void* record) {
    using Info = MemberOf<M>;
    return write(static_cast<const typename Info::Owner*>(record)->*M);
}

// The table-driven steps; the record behind the pointer holds its defaults.
std::optional<std::string> read_fields(const Value& v, std::string_view record_name, std::span<const FieldRule> fields,
                                       void* record);
Json write_fields(const void* record, std::span<const FieldRule> fields);

}  // namespace detail

// One row of a record's table: field<&Record::member>("key", Presence::Required), with
// the spelling an older release used as a last argument where there was one.
template <auto M>
constexpr FieldRule field(std::string_view name, Presence presence, std::string_view old_name = {}) {
    return FieldRule{name, old_name, presence, &detail::read_member<M>, &detail::write_member<M>};
}

// A row whose reading checks more than the type: the reader given, the plain writer.
template <auto M>
constexpr FieldRule checked_field(std::string_view name, Presence presence,
                                  std::optional<std::string> (*reader)(const Value&, void*)) {
    return FieldRule{name, {}, presence, reader, &detail::write_member<M>};
}

// Reads S from v by its table; fields not given keep the values of S{}. The
// record name is the bare type name ("ModbusConfig"); messages say "struct ModbusConfig".
template <typename S>
Result<S> read_struct(const Value& v, std::string_view record_name, std::span<const FieldRule> fields) {
    S out{};
    if (auto err = detail::read_fields(v, record_name, fields, &out)) return Err{std::move(*err)};
    return out;
}

template <typename S>
Json write_struct(const S& record, std::span<const FieldRule> fields) {
    return detail::write_fields(&record, fields);
}

}  // namespace qv::json
