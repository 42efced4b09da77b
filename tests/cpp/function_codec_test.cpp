// Functions 7, 8, 11, 12, 20 to 24 and typed PDUs: the bytes each request takes, the
// limits that refuse one before it is sent, and replies as a device may send them, cut
// short or with counts that lie.
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/codec/function_replies.hpp"
#include "modbus/codec/function_requests.hpp"
#include "modbus/codec/reply_codec.hpp"
#include "support/modbus_frames.hpp"

namespace qv::modbus {
namespace {

using test::hex;

// "01 02" for a request, "refused: <text>" for a refusal.
std::string show(const BuiltRequest& r) {
    if (auto* no = std::get_if<Refusal>(&r)) return "refused: " + no->text;
    const auto& pdu = std::get<Pdu>(r);
    return hex_bytes({pdu.data(), pdu.size()});
}
std::string show(const Pdu& pdu) { return hex_bytes({pdu.data(), pdu.size()}); }

// Turns each outcome of a decoder into one string, so that a table can hold them all in one
// column. The shape is called only for a decoded value; a bad reply and an exception are told
// apart by their prefixes.
template <typename T, typename Shape>
std::string show(const Decoded<T>& d, Shape shape) {
    if (auto* bad = std::get_if<Undecodable>(&d)) return "bad: " + bad->reason;
    if (auto* code = std::get_if<ExceptionCode>(&d)) return "exception " + std::to_string(static_cast<int>(*code));
    return shape(std::get<T>(d));
}

std::string words(const std::vector<std::uint16_t>& w) {
    std::string s = "[";
    for (std::size_t i = 0; i < w.size(); ++i) s += (i ? " " : "") + std::to_string(w[i]);
    return s + "]";
}

TEST(FunctionCodec, RequestsTakeTheStandardsBytes) {
    // Both the quantities and the byte counts in the requests below come from the number of words
    // passed: two words give 00 02 and 04 in function 23.
    const std::uint16_t two[] = {0x1234, 0xABCD};
    const std::uint16_t zero[] = {0};
    EXPECT_EQ(show(function_only_pdu(fc::read_exception_status)), "07");
    EXPECT_EQ(show(diagnostics_pdu(diagnostic::return_query_data, two)), "08 00 00 12 34 AB CD");
    EXPECT_EQ(show(diagnostics_pdu(diagnostic::bus_message_count, zero)), "08 00 0B 00 00");
    EXPECT_EQ(show(mask_write_register_pdu(4, 0x00F2, 0x0025)), "16 00 04 00 F2 00 25");
    EXPECT_EQ(show(read_write_registers_pdu(3, 6, 14, two)), "17 00 03 00 06 00 0E 00 02 04 12 34 AB CD");
    EXPECT_EQ(show(read_fifo_queue_pdu(0x04DE)), "18 04 DE");
    // A read takes its length from the third field and leaves the words empty. Each group fills 7
    // bytes, so two of them give the byte count 0E.
    const FileRecordRef reads[] = {{4, 1, 2, {}}, {3, 9, 2, {}}};
    EXPECT_EQ(show(read_file_record_pdu(reads)), "14 0E 06 00 04 00 01 00 02 06 00 03 00 09 00 02");
    // A write takes its length from the words, which is why the third field can stay 0 while the
    // request says 00 03. The byte count is 7 + 3 * 2 = 13 (0D).
    const FileRecordRef writes[] = {{4, 7, 0, {0x06AF, 0x04BE, 0x100D}}};
    EXPECT_EQ(show(write_file_record_pdu(writes)), "15 0D 06 00 04 00 07 00 03 06 AF 04 BE 10 0D");
}

TEST(FunctionCodec, RequestsBeyondTheLimitsAreRefusedByName) {
    const std::vector<std::uint16_t> w121(121, 1), w122(122, 1), w126(126, 0);
    const std::uint16_t one[] = {1};
    EXPECT_EQ(show(read_write_registers_pdu(0, 0, 0, one)), "refused: Read count 0 is outside 1-125");
    EXPECT_EQ(show(read_write_registers_pdu(0, 126, 0, one)), "refused: Read count 126 is outside 1-125");
    EXPECT_EQ(show(read_write_registers_pdu(0, 1, 0, {})), "refused: Write count 0 is outside 1-121");
    EXPECT_EQ(show(read_write_registers_pdu(0, 1, 0, w122)), "refused: Write count 122 is outside 1-121");
    // The largest write still passes: 10 bytes for the function, two addresses, two quantities and
    // the byte count, then 121 * 2 = 242 bytes of data.
    EXPECT_EQ(std::get<Pdu>(read_write_registers_pdu(0, 125, 0, w121)).size(), 10u + 242u);
    // The count alone is allowed, but the second register would be 65536. The range is checked
    // apart from the quantity.
    EXPECT_EQ(show(read_write_registers_pdu(65535, 2, 0, one)),
              "refused: Read of 2 registers at 65535 runs past address 65535");
    // Function and sub-function take 3 bytes, so 125 words fill the PDU exactly at 253 bytes, and
    // 126 would need 255.
    EXPECT_EQ(show(diagnostics_pdu(0, w126)),
              "refused: Diagnostics data of 126 words does not fit one request (at most 125)");

    const FileRecordRef file0[] = {{0, 0, 1, {}}};
    EXPECT_EQ(show(read_file_record_pdu(file0)), "refused: Record group 1: file 0 does not exist (files are 1-65535)");
    // The first group is valid, which shows that the message names the group at fault and counts
    // from 1.
    const FileRecordRef record10000[] = {{1, 0, 1, {}}, {1, 10000, 1, {}}};
    EXPECT_EQ(show(read_file_record_pdu(record10000)), "refused: Record group 2: record 10000 is outside 0-9999");
    // The request itself would be short; it is refused for the answer it asks for. A group of 122
    // registers comes back as 2 + 244 = 246 bytes, while 121 registers need 244 and pass just
    // below.
    const FileRecordRef long_read[] = {{1, 0, 122, {}}};  // 2 + 244 answer bytes
    EXPECT_EQ(show(read_file_record_pdu(long_read)),
              "refused: The answer to 1 record groups would not fit one reply (246 bytes, at most 245)");
    const FileRecordRef longest_read[] = {{1, 0, 121, {}}};
    EXPECT_EQ(show(read_file_record_pdu(longest_read)).substr(0, 5), "14 07");
    EXPECT_EQ(show(read_file_record_pdu({})), "refused: A file record read names at least one record group");
    // Three records from 9998 would end at 10000. The count in the message is the number of words,
    // not the 0 in the third field.
    const FileRecordRef past_end[] = {{1, 9998, 0, {1, 2, 3}}};
    EXPECT_EQ(show(write_file_record_pdu(past_end)), "refused: Record group 1: 3 records from 9998 run past record 9999");
    // The limit of 251 is what remains of a 253-byte PDU after the function and the byte count.
    const FileRecordRef long_write[] = {{1, 0, 0, std::vector<std::uint16_t>(123, 7)}};  // 7 + 246 bytes
    EXPECT_EQ(show(write_file_record_pdu(long_write)),
              "refused: The record groups take 253 bytes, more than one request holds (251)");
}

TEST(FunctionCodec, TypedBytes) {
    struct Case {
        const char* typed;
        const char* built;
    };
    // Spaces, commas and colons may separate bytes, or nothing at all, and case does not matter. A
    // lone digit gets a different message in the middle than at the end, and positions count
    // characters from 1, so the x in "01 0x" is at 5.
    const Case cases[] = {
        {"07", "07"},
        {"01 03 00 00 00 02", "01 03 00 00 00 02"},
        {"0103000A", "01 03 00 0A"},
        {"2b,0e:01 00", "2B 0E 01 00"},
        {"", "refused: Type at least the function code"},
        {"00 01", "refused: Function code 0 is outside 1-127"},
        {"83 02", "refused: Function code 131 is outside 1-127"},
        {"0 3", "refused: Byte at position 1 has one hex digit; write two, as in 00"},
        {"01 0", "refused: The last byte has one hex digit; write two"},
        {"01 0x", "refused: 'x' at position 5 is not a hex digit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto bytes = parse_hex(c.typed);
        // Typed text passes two steps that can each refuse, parsing and then building. Both
        // refusals are shown in the same form, so a row does not say which step spoke.
        const std::string got = std::holds_alternative<Refusal>(bytes)
                                    ? "refused: " + std::get<Refusal>(bytes).text
                                    : show(raw_request_pdu(std::get<std::vector<std::uint8_t>>(bytes)));
        EXPECT_EQ(got, c.built);
    }
    // Called without the parser, since only the length matters here: one byte over the largest
    // PDU.
    EXPECT_EQ(show(raw_request_pdu(std::vector<std::uint8_t>(254, 1))),
              "refused: A request holds at most 253 bytes; this one has 254");
}

TEST(FunctionCodec, RepliesAsDevicesSendThem) {
    struct Case {
        const char* pdu;
        // This is a plain function pointer, so the lambdas below convert to it only as long as
        // they capture nothing.
        std::string (*decode)(const std::vector<std::uint8_t>&);
        const char* decoded;
    };
    auto status = [](const std::vector<std::uint8_t>& p) {
        return show(decode_exception_status(p), [](const ExceptionStatus& s) { return std::to_string(s.status); });
    };
    auto diag = [](const std::vector<std::uint8_t>& p) {
        return show(decode_diagnostics(p), [](const DiagnosticsAnswer& d) {
            return std::to_string(d.sub_function) + " " + hex_bytes(d.data);
        });
    };
    auto counter = [](const std::vector<std::uint8_t>& p) {
        return show(decode_comm_event_counter(p), [](const CommEventCounter& c) {
            return std::to_string(c.status) + " " + std::to_string(c.event_count);
        });
    };
    auto log = [](const std::vector<std::uint8_t>& p) {
        return show(decode_comm_event_log(p), [](const CommEventLog& l) {
            return std::to_string(l.status) + " " + std::to_string(l.event_count) + " " +
                   std::to_string(l.message_count) + " " + hex_bytes(l.events);
        });
    };
    auto file = [](const std::vector<std::uint8_t>& p) {
        return show(decode_read_file_record(p), [](const std::vector<std::vector<std::uint16_t>>& g) {
            std::string s;
            for (const auto& w : g) s += words(w);
            return s;
        });
    };
    auto rw = [](const std::vector<std::uint8_t>& p) { return show(decode_read_write_registers(p), words); };
    auto fifo = [](const std::vector<std::uint8_t>& p) { return show(decode_fifo_queue(p), words); };
    // The echo is compared with the request that was sent. A device that answers with other values
    // gives a decoded "differs" and not a bad reply, so the caller has to look at the result.
    auto mask_echo = [](const std::vector<std::uint8_t>& p) {
        return show(decode_echo(p, hex("16 00 04 00 F2 00 25")), [](bool same) { return same ? "same" : "differs"; });
    };
    // The counts are checked against each other as well as against the length. An event log count
    // includes 6 fixed bytes, so 8 leaves two events and 5 is impossible. A file group's length
    // covers its type byte and whole words, so it is odd: 5 means two words. A FIFO count is 2
    // plus twice its words: 0x42 = 66 agrees with 32 words, yet is refused for passing 31, and
    // that is reported before the missing data.
    const Case cases[] = {
        {"07 6D", status, "109"},
        {"87 01", status, "exception 1"},
        {"07", status, "bad: response to function 7 has 1 PDU bytes, at least 2 expected"},
        {"07 6D 00", status, "bad: response to function 7 has 3 PDU bytes, 2 expected"},
        {"03 00 02", status, "bad: response of function 3 to function 7"},
        {"87", status, "bad: exception response to function 7 has 1 PDU bytes, 2 expected"},
        {"87 00", status, "bad: exception response to function 7 with code 0"},
        {"08 00 00 A5 37", diag, "0 A5 37"},
        {"08 00 0B 00 05", diag, "11 00 05"},
        {"08 00", diag, "bad: response to function 8 has 2 PDU bytes, at least 3 expected"},
        {"0B FF FF 01 08", counter, "65535 264"},
        {"0B 00 00 01", counter, "bad: response to function 11 has 4 PDU bytes, at least 5 expected"},
        {"0C 08 00 00 01 08 01 21 20 00", log, "0 264 289 20 00"},
        {"0C 06 00 00 00 00 00 00", log, "0 0 0 "},
        {"0C 05 00 00 00 00 00 00", log, "bad: byte count 5 in an event log response, at least 6 expected"},
        {"0C 08 00 00 01 08 01 21 20", log, "bad: response to function 12 has 9 PDU bytes, 10 expected"},
        {"14 0C 05 06 0D FE 00 20 05 06 33 CD 00 40", file, "[3582 32][13261 64]"},
        {"14 0C 05 06 0D FE 00 20 05 06 33 CD 00", file, "bad: response to function 20 has 13 PDU bytes, 14 expected"},
        {"14 06 05 06 0D FE 00 20", file, "[3582 32]"},
        {"14 06 04 06 0D FE 00 20", file, "bad: record group 1 has length 4, an odd number expected"},
        {"14 06 07 06 0D FE 00 20", file, "bad: record group 1 runs past the end of the response"},
        {"14 06 05 07 0D FE 00 20", file, "bad: record group 1 has reference type 7, 6 expected"},
        {"17 0C 00 FE 0A CD 00 01 00 03 00 0D 00 FF", rw, "[254 2765 1 3 13 255]"},
        {"17 02 00 FE", rw, "[254]"},
        {"17 03 00 FE 00", rw, "bad: odd byte count 3 in a register response"},
        {"97 02", rw, "exception 2"},
        {"18 00 06 00 02 01 B8 12 84", fifo, "[440 4740]"},
        {"18 00 02 00 00", fifo, "[]"},
        {"18 00 06 00 02 01 B8 12", fifo, "bad: response to function 24 has 8 PDU bytes, 9 expected"},
        {"18 00 08 00 02 01 B8 12 84", fifo, "bad: FIFO byte count 8 disagrees with its 2 words"},
        {"18 00 42 00 20", fifo, "bad: 32 words in a FIFO queue, at most 31"},
        {"16 00 04 00 F2 00 25", mask_echo, "same"},
        {"16 00 04 00 F2 00 26", mask_echo, "differs"},
        {"96 04", mask_echo, "exception 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdu);
        // Each decoder gets the PDU alone, without a frame header, so the first byte of a row is
        // the function or its exception form.
        EXPECT_EQ(c.decode(hex(c.pdu)), c.decoded);
    }
}

// The session's decoder hands the answer to any function it does not know on whole, and
// the slave side sends such an answer back byte for byte.
TEST(FunctionCodec, OtherRepliesPassThroughTheReplyCodecWhole) {
    // Function 7 has a decoder of its own, yet the reply codec passes it on whole like the unknown
    // code 0x41.
    for (const char* pdu : {"07 6D", "2B 0E 01 01 00 00 01 00 04 41 63 6D 65", "41 01 02 03"}) {
        SCOPED_TRACE(pdu);
        auto decoded = decode_reply_pdu(hex(pdu));
        ASSERT_TRUE(std::holds_alternative<ReplyPdu>(decoded));
        const auto& reply = std::get<ReplyPdu>(decoded);
        ASSERT_TRUE(std::holds_alternative<OtherResponse>(reply.reply));
        // The function is held apart from the remaining bytes, so encoding has to put it back in
        // front; comparing the whole PDU shows that nothing is lost or doubled.
        const Pdu again = reply_pdu(reply.function, reply.reply);
        EXPECT_EQ(hex_bytes({again.data(), again.size()}), hex_bytes(hex(pdu)));
    }
}

}  // namespace
}  // namespace qv::modbus
