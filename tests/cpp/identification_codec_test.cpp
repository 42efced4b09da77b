// Functions 43/14 and 17 as a device may send them: well-formed replies, exceptions, and
// the ways a reply can lie about its own counts.
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "modbus/codec/identification.hpp"
#include "support/modbus_frames.hpp"

namespace qv::modbus {
namespace {

using test::hex;

// What a decode came to, as one line: "id 01 c81 more 00 [0=Acme|1=PM]", "exception 2",
// "bad: <reason>".
std::string show_identification(const std::variant<DeviceIdentification, ExceptionCode, Undecodable>& r) {
    if (auto* bad = std::get_if<Undecodable>(&r)) return "bad: " + bad->reason;
    if (auto* code = std::get_if<ExceptionCode>(&r)) return "exception " + std::to_string(static_cast<int>(*code));
    const auto& id = std::get<DeviceIdentification>(r);
    char head[64];
    std::snprintf(head, sizeof head, "id %02X c%02X more %s%02X [", id.read_code, id.conformity,
                  id.more_follows ? "yes " : "", id.next_object);
    std::string s = head;
    for (std::size_t i = 0; i < id.objects.size(); ++i)
        s += (i ? "|" : "") + std::to_string(id.objects[i].id) + "=" + id.objects[i].value;
    return s + "]";
}

TEST(IdentificationCodec, RequestsAreTheStandardsBytes) {
    EXPECT_EQ(test::bytes_of(read_device_identification_pdu(id_code::basic, 0)), hex("2B 0E 01 00"));
    EXPECT_EQ(test::bytes_of(read_device_identification_pdu(id_code::regular, 3)), hex("2B 0E 02 03"));
    EXPECT_EQ(test::bytes_of(report_server_id_pdu()), hex("11"));
}

TEST(IdentificationCodec, DeviceIdentificationRepliesDecodeOrSayWhatIsWrong) {
    struct Case {
        const char* bytes;
        const char* decoded;
    };
    const Case cases[] = {
        // The standard's example shape: three basic objects in one reply.
        {"2B 0E 01 81 00 00 03  00 04 41636D65  01 02 504D  02 03 312E32", "id 01 c81 more 00 [0=Acme|1=PM|2=1.2]"},
        // The rest comes in the next reply, from object 2.
        {"2B 0E 01 81 FF 02 02  00 04 41636D65  01 02 504D", "id 01 c81 more yes 02 [0=Acme|1=PM]"},
        {"2B 0E 01 01 00 00 00", "id 01 c01 more 00 []"},
        {"2B 0E 01 81 00 00 01  00 00", "id 01 c81 more 00 [0=]"},
        {"AB 02", "exception 2"},
        {"AB 0B", "exception 11"},
        {"AB", "bad: exception reply of 1 bytes, not 2"},
        {"AB 02 00", "bad: exception reply of 3 bytes, not 2"},
        {"", "bad: empty PDU"},
        {"03 02 00 01", "bad: function 3 in reply to 43"},
        {"2B 0E 01 81 00 00", "bad: identification reply of 6 bytes, at least 7 expected"},
        {"2B 0D 01 81 00 00 00", "bad: MEI type 0x0D, not 0x0E"},
        {"2B 0E 01 81 01 00 00", "bad: more-follows byte 0x01"},
        // Counts that promise more than there is.
        {"2B 0E 01 81 00 00 02  00 04 41636D65", "bad: object 2 of 2 missing"},
        {"2B 0E 01 81 00 00 02  00 04 41636D65  01", "bad: object 2 of 2 missing"},
        {"2B 0E 01 81 00 00 01  00 05 41636D65", "bad: object 1 of 1 cut short"},
        {"2B 0E 01 81 00 00 01  00 FF 41", "bad: object 1 of 1 cut short"},
        // And one that holds more than it says.
        {"2B 0E 01 81 00 00 01  00 01 41  02", "bad: 1 bytes after the last object"},
    };
    for (const auto& c : cases) {
        const auto bytes = hex(c.bytes);
        EXPECT_EQ(show_identification(decode_device_identification(bytes)), c.decoded) << c.bytes;
    }
}

TEST(IdentificationCodec, ServerIdReportsDecodeOrSayWhatIsWrong) {
    struct Case {
        const char* bytes;
        const char* decoded;  // the readable text, or the failure
    };
    const Case cases[] = {
        // Server id 0x0A, run indicator on, then text: the standard's layout.
        {"11 07 0A FF 41636D6520", "Acme "},
        // Text first and the run indicator last, as pymodbus sends it.
        {"11 06 50 4D 2D 31 30 FF", "PM-10"},
        {"11 05 41 42 00 43 44", ""},
        {"11 09 4162 63 00 00 44 45 46 FF", "Abc DEF"},
        {"91 01", "exception 1"},
        {"11", "bad: server id reply without a byte count"},
        {"11 00", "bad: server id reply with a byte count of 0"},
        {"11 04 0A FF", "bad: server id reply of 2 bytes for a byte count of 4"},
        {"11 01 0A FF", "bad: server id reply of 2 bytes for a byte count of 1"},
        {"2B 01", "bad: function 43 in reply to 17"},
    };
    for (const auto& c : cases) {
        const auto r = decode_server_id_report(hex(c.bytes));
        std::string got;
        if (auto* bad = std::get_if<Undecodable>(&r)) got = "bad: " + bad->reason;
        else if (auto* code = std::get_if<ExceptionCode>(&r)) got = "exception " + std::to_string(static_cast<int>(*code));
        else got = server_id_text(std::get<ServerIdReport>(r));
        EXPECT_EQ(got, c.decoded) << c.bytes;
    }
}

}  // namespace
}  // namespace qv::modbus
