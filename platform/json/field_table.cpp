/*
 * Fills a record from a JSON value, or writes it out, by walking a table of rules that carry each
 * field's names and its read and write functions. read_fields picks the object or the array
 * reader; both write straight into the record and stop at the first error, returning its message,
 * or nothing on success. Notes on ignored keys reach the collector through a thread-local pointer.
 */
#include "platform/json/field_table.hpp"

#include <vector>

namespace qv::json {

namespace {
// The innermost living collector of this thread; null when there is none, and then nothing is
// noted.
thread_local IgnoredKeys* t_ignored = nullptr;
}  // namespace

// Collectors nest like a stack through outer_, so they must end in reverse order and on the thread
// that made them.
IgnoredKeys::IgnoredKeys() : outer_(t_ignored) { t_ignored = this; }
IgnoredKeys::~IgnoredKeys() { t_ignored = outer_; }

}  // namespace qv::json

namespace qv::json::detail {

namespace {

std::optional<std::size_t> match(std::span<const FieldRule> fields, std::string_view key) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Without the emptiness test, a key "" in the document would match the first field that
        // has no older spelling.
        if (fields[i].name == key || (!fields[i].old_name.empty() && fields[i].old_name == key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> read_object(const Value& v, std::string_view record_name, std::span<const FieldRule> fields,
                                       void* record) {
    // Indexed by table row, not by key, so both spellings of a field share one flag.
    std::vector<bool> seen(fields.size(), false);
    // Members are read in document order, so the first bad member is the one reported.
    for (const auto& [key, item] : v.object) {
        auto i = match(fields, key);
        if (!i) {
            if (t_ignored) t_ignored->note("struct " + std::string(record_name) + ": `" + key + "`");
            continue;
        }
        // Both spellings of one field are refused as the same key twice: neither wins.
        if (seen[*i]) return duplicate_field(fields[*i].name);
        seen[*i] = true;
        if (t_ignored && key != fields[*i].name)
            t_ignored->note_older("struct " + std::string(record_name) + ": `" + key + "` is the older spelling of `" +
                                  std::string(fields[*i].name) + "`");
        if (auto err = fields[*i].read(item, record)) return err;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!seen[i] && fields[i].presence == Presence::Required) return missing_field(fields[i].name);
    }
    return std::nullopt;
}

std::optional<std::string> read_array(const Value& v, std::string_view record_name, std::span<const FieldRule> fields,
                                      void* record) {
    const std::size_t len = v.array.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i >= len) {
            // With a required, an optional and a defaulted field, two elements suffice, while one
            // fails at the second field with "invalid length 1". Going on, not stopping, still
            // catches a later field that needs its element.
            if (fields[i].presence == Presence::Defaulted) continue;
            return invalid_length(len, "struct " + std::string(record_name) + " with " +
                                           std::to_string(fields.size()) + " elements");
        }
        if (auto err = fields[i].read(v.array[i], record)) return err;
    }
    if (len > fields.size()) return invalid_length(len, "fewer elements in array");
    return std::nullopt;
}

}  // namespace

Json write_fields(const void* record, std::span<const FieldRule> fields) {
    Json::object_t out;
    out.reserve(fields.size());
    // Appended without a search for an equal key, so the names in a table must differ.
    for (const FieldRule& f : fields) out.emplace_back(f.name, f.write(record));
    return Json(std::move(out));
}

std::optional<std::string> read_fields(const Value& v, std::string_view record_name, std::span<const FieldRule> fields,
                                       void* record) {
    if (v.is_object()) return read_object(v, record_name, fields, record);
    if (v.is_array()) return read_array(v, record_name, fields, record);
    return invalid_type(v, "struct " + std::string(record_name));
}

}  // namespace qv::json::detail
