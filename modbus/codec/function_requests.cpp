/*
 * Turns typed arguments into request PDUs, or into a Refusal whose text names the first limit
 * found broken. The builders that can refuse check everything first and write afterwards, so a
 * count is narrowed to its byte or word on the wire only once it is known to fit. Typed input
 * takes two steps: parse_hex makes bytes of the text, then raw_request_pdu judges them as a PDU.
 * The functions share no state.
 */
#include "modbus/codec/function_requests.hpp"

#include <cctype>
#include <optional>

#include "modbus/codec/bytes.hpp"

namespace qv::modbus {

using detail::text;

namespace {

constexpr std::uint8_t file_reference_type = 6;
// The byte counts functions 20 and 21 allow for their groups.
constexpr std::size_t max_read_file_groups_bytes = 0xF5;
// 0xFB is 251: with the function code and the count byte in front, the largest write request is
// exactly 253 bytes, max_pdu_size.
constexpr std::size_t max_write_file_groups_bytes = 0xFB;
// 125 words read make a reply of 2 + 250 = 252 bytes; 121 words written make a request of 10 + 242
// = 252, as function 23 has ten fixed bytes before its values.
constexpr std::uint16_t max_read_write_read = 125;
constexpr std::uint16_t max_read_write_write = 121;

// Appends a word high byte first, as Modbus sends it: 0x1234 goes out as 12 34. Callers limit
// their word counts beforehand so that the PDU stays within max_pdu_size.
void put(Pdu& pdu, std::uint16_t v) {
    pdu.push_back(static_cast<std::uint8_t>(v >> 8));
    pdu.push_back(static_cast<std::uint8_t>(v));
}

// The checks that file reads and writes have in common; nullopt means neither failed. `i` counts
// from 0 and the messages from 1.
std::optional<Refusal> bad_file_ref(const FileRecordRef& r, std::size_t i) {
    if (r.file == 0) return Refusal{text("Record group ", i + 1, ": file 0 does not exist (files are 1-65535)")};
    if (r.record > max_file_record)
        return Refusal{text("Record group ", i + 1, ": record ", r.record, " is outside 0-", max_file_record)};
    return std::nullopt;
}

}  // namespace

Pdu function_only_pdu(std::uint8_t function) { return Pdu{function}; }

BuiltRequest diagnostics_pdu(std::uint16_t sub_function, std::span<const std::uint16_t> data) {
    // The limit of register reads fits here exactly: 1 + 2 + 2 * 125 = 253 bytes, a full PDU.
    // Empty data is allowed and gives a three-byte request.
    if (data.size() > max_read_quantity)
        return Refusal{text("Diagnostics data of ", data.size(), " words does not fit one request (at most ",
                            max_read_quantity, ")")};
    Pdu pdu{fc::diagnostics};
    put(pdu, sub_function);
    for (auto w : data) put(pdu, w);
    return pdu;
}

Pdu mask_write_register_pdu(std::uint16_t address, std::uint16_t and_mask, std::uint16_t or_mask) {
    Pdu pdu{fc::mask_write_register};
    put(pdu, address);
    put(pdu, and_mask);
    put(pdu, or_mask);
    return pdu;
}

BuiltRequest read_write_registers_pdu(std::uint16_t read_start, std::uint16_t read_count, std::uint16_t write_start,
                                      std::span<const std::uint16_t> words) {
    if (read_count < 1 || read_count > max_read_write_read)
        return Refusal{text("Read count ", read_count, " is outside 1-", max_read_write_read)};
    if (words.empty() || words.size() > max_read_write_write)
        return Refusal{text("Write count ", words.size(), " is outside 1-", max_read_write_write)};
    // The sum is wider than 16 bits, so it cannot wrap. A range may end on the last address: start
    // 65535 with count 1 gives 0x10000 and passes, count 2 is refused.
    if (read_start + read_count > 0x10000)
        return Refusal{text("Read of ", read_count, " registers at ", read_start, " runs past address 65535")};
    if (write_start + words.size() > 0x10000)
        return Refusal{text("Write of ", words.size(), " registers at ", write_start, " runs past address 65535")};
    Pdu pdu{fc::read_write_multiple_registers};
    put(pdu, read_start);
    put(pdu, read_count);
    put(pdu, write_start);
    put(pdu, static_cast<std::uint16_t>(words.size()));
    pdu.push_back(static_cast<std::uint8_t>(2 * words.size()));
    for (auto w : words) put(pdu, w);
    return pdu;
}

Pdu read_fifo_queue_pdu(std::uint16_t address) {
    Pdu pdu{fc::read_fifo_queue};
    put(pdu, address);
    return pdu;
}

BuiltRequest read_file_record_pdu(std::span<const FileRecordRef> refs) {
    if (refs.empty()) return Refusal{"A file record read names at least one record group"};
    std::size_t answer_bytes = 0;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const auto& r = refs[i];
        if (auto bad = bad_file_ref(r, i)) return std::move(*bad);
        if (r.length == 0) return Refusal{text("Record group ", i + 1, ": length 0 reads nothing")};
        // Each group is answered with a length byte, a type byte and its words. One group of 121
        // registers takes 244 bytes and passes; 122 take 246 and are refused.
        answer_bytes += 2 + 2 * std::size_t{r.length};
    }
    // The request's own groups are held to the same limit: at 7 bytes each, 35 groups (245 bytes)
    // still pass, and the count fits its one byte.
    if (7 * refs.size() > max_read_file_groups_bytes || answer_bytes > max_read_file_groups_bytes)
        return Refusal{text("The answer to ", refs.size(), " record groups would not fit one reply (",
                            answer_bytes, " bytes, at most ", max_read_file_groups_bytes, ")")};
    Pdu pdu{fc::read_file_record, static_cast<std::uint8_t>(7 * refs.size())};
    for (const auto& r : refs) {
        pdu.push_back(file_reference_type);
        put(pdu, r.file);
        put(pdu, r.record);
        put(pdu, r.length);
    }
    return pdu;
}

BuiltRequest write_file_record_pdu(std::span<const FileRecordRef> refs) {
    if (refs.empty()) return Refusal{"A file record write names at least one record group"};
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const auto& r = refs[i];
        if (auto bad = bad_file_ref(r, i)) return std::move(*bad);
        if (r.values.empty()) return Refusal{text("Record group ", i + 1, ": no values to write")};
        // A write may reach the last record itself: 2 values from record 9998 sum to 10000 and
        // pass, 3 are refused.
        if (r.record + r.values.size() > max_file_record + 1u)
            return Refusal{text("Record group ", i + 1, ": ", r.values.size(), " records from ", r.record,
                                " run past record ", max_file_record)};
        // Seven fixed bytes (type, file, record, word count), then the values: a single group can
        // carry 122 of them, 7 + 244 = 251.
        bytes += 7 + 2 * r.values.size();
    }
    if (bytes > max_write_file_groups_bytes)
        return Refusal{text("The record groups take ", bytes, " bytes, more than one request holds (",
                            max_write_file_groups_bytes, ")")};
    Pdu pdu{fc::write_file_record, static_cast<std::uint8_t>(bytes)};
    for (const auto& r : refs) {
        pdu.push_back(file_reference_type);
        put(pdu, r.file);
        put(pdu, r.record);
        // The count sent comes from the values; `length` serves reads and is not looked at here.
        put(pdu, static_cast<std::uint16_t>(r.values.size()));
        for (auto w : r.values) put(pdu, w);
    }
    return pdu;
}

std::variant<std::vector<std::uint8_t>, Refusal> parse_hex(std::string_view s) {
    std::vector<std::uint8_t> out;
    // The first digit of an unfinished byte, or -1 between bytes; 0 is a real digit, so it cannot
    // mark "none".
    int high = -1;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The ctype functions are undefined for negative char values, hence the unsigned
        // character.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c) || c == ',' || c == ':') {
            // A separator may not split a byte, so "1 2" is refused and not read as 12. `high` is
            // set only when the character just before was a first digit, so s[i - 1] exists, and
            // `i` is that digit's position counted from 1.
            if (high >= 0) return Refusal{text("Byte at position ", i, " has one hex digit; write two, as in 0", std::string(1, s[i - 1]))};
            continue;
        }
        if (!std::isxdigit(c)) return Refusal{text("'", std::string(1, s[i]), "' at position ", i + 1, " is not a hex digit")};
        const int v = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) return Refusal{"The last byte has one hex digit; write two"};
    return out;
}

BuiltRequest raw_request_pdu(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return Refusal{"Type at least the function code"};
    if (bytes.size() > max_pdu_size)
        return Refusal{text("A request holds at most ", max_pdu_size, " bytes; this one has ", bytes.size())};
    // The top bit marks exception replies, so a request may not carry it: 0x03 passes, 0x83 is
    // refused.
    if (bytes[0] == 0 || (bytes[0] & fc::exception_bit))
        return Refusal{text("Function code ", bytes[0], " is outside 1-127")};
    return Pdu(bytes.begin(), bytes.end());
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0xF];
    }
    return s;
}

}  // namespace qv::modbus
