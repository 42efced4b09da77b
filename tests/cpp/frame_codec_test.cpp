/*
 * Pins the Modbus TCP codec to exact bytes, for requests and replies, in both directions. Table
 * rows are encoded and compared with a frame written in hex, then that frame is decoded and
 * compared as short text, so an error shared by encoder and decoder still shows. Further tables
 * cover input that is cut short, out of range or not served. They separate three outcomes of
 * decoding a request: more bytes are needed, the request is valid, or the frame is whole but must
 * be answered with an exception. Decoded register words point into the input buffer, which has to
 * outlive them.
 */
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/request_codec.hpp"
#include "modbus/codec/tcp_frame.hpp"
#include "support/modbus_frames.hpp"

namespace qv::modbus {
namespace {

using test::Bytes;
using test::bytes_of;
using test::hex;
using test::show;

// One request seen three ways: as the encoder builds it, as the bytes expected on the wire, and as
// the text that show() makes of the decoded form.
struct GoldenRequest {
    const char* name;
    Adu encoded;
    const char* frame;
    const char* decoded;
};

TEST(FrameCodec, RequestsEncodeToExactBytesAndDecodeBack) {
    const std::uint16_t words[] = {0x000A, 0x0102};
    // Coils 20..29 of the standard's example: on off on on off off on on, on off.
    const bool coils[] = {true, false, true, true, false, false, true, true, true, false};
    // Coils are packed with the first one in the lowest bit: the first eight give 1 + 4 + 8 + 64 +
    // 128 = 205 (CD), and the last two give 01. The row reading 125 registers from 65535 passes as
    // well, so neither direction of the codec checks that a read ends inside the address space.
    const GoldenRequest cases[] = {
        {"read holding", tcp_frame({0x0001, 0x11}, read_request_pdu(3, 0x006B, 3)), "0001 0000 0006 11 03 006B 0003",
         "read holding 107 x3"},
        {"read input", tcp_frame({0x0102, 0x11}, read_request_pdu(4, 0x0008, 1)), "0102 0000 0006 11 04 0008 0001",
         "read input 8 x1"},
        {"read holding max", tcp_frame({0xFFFF, 0xFF}, read_request_pdu(3, 0xFFFF, 125)),
         "FFFF 0000 0006 FF 03 FFFF 007D", "read holding 65535 x125"},
        {"write single", tcp_frame({0x0003, 0x01}, write_single_register_pdu(0x0001, 0xABCD)),
         "0003 0000 0006 01 06 0001 ABCD", "write single 1 = 43981"},
        {"write multiple", tcp_frame({0x0004, 0x11}, write_multiple_registers_pdu(0x0001, words)),
         "0004 0000 000B 11 10 0001 0002 04 000A 0102", "write multiple 1 [10, 258]"},
        {"read coils", tcp_frame({0x0005, 0x11}, read_request_pdu(1, 0x0013, 0x0013)), "0005 0000 0006 11 01 0013 0013",
         "read coils 19 x19"},
        {"read discrete inputs", tcp_frame({0x0006, 0x11}, read_request_pdu(2, 0x00C4, 0x0016)),
         "0006 0000 0006 11 02 00C4 0016", "read inputs 196 x22"},
        {"read coils max", tcp_frame({0x0007, 0x11}, read_request_pdu(1, 0, 2000)), "0007 0000 0006 11 01 0000 07D0",
         "read coils 0 x2000"},
        {"write coil on", tcp_frame({0x0008, 0x11}, write_single_coil_pdu(0x00AC, true)),
         "0008 0000 0006 11 05 00AC FF00", "write coil 172 = on"},
        {"write coil off", tcp_frame({0x0009, 0x11}, write_single_coil_pdu(0x00AC, false)),
         "0009 0000 0006 11 05 00AC 0000", "write coil 172 = off"},
        {"write coils", tcp_frame({0x000A, 0x11}, write_multiple_coils_pdu(0x0013, coils)),
         "000A 0000 0009 11 0F 0013 000A 02 CD01", "write coils 19 x10 [205 1]"},
        {"write one coil of many", tcp_frame({0x000B, 0x11}, write_multiple_coils_pdu(0x0000, std::span(coils, 1))),
         "000B 0000 0008 11 0F 0000 0001 01 01", "write coils 0 x1 [1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = hex(c.frame);
        EXPECT_EQ(bytes_of(c.encoded), frame);

        auto decoded = decode_request_frame(frame);
        ASSERT_TRUE(std::holds_alternative<RequestFrame>(decoded));
        const auto& f = std::get<RequestFrame>(decoded);
        // The size is the whole frame with its header, which is what a caller needs to find the
        // next frame in the buffer.
        EXPECT_EQ(f.size, frame.size());
        // The header length counts the unit byte and the PDU but not the six bytes before them: a
        // 12-byte frame carries 6.
        EXPECT_EQ(f.header, (MbapHeader{static_cast<std::uint16_t>(frame[0] << 8 | frame[1]), 0,
                                        static_cast<std::uint16_t>(frame.size() - 6), frame[6]}));
        EXPECT_EQ(f.function, frame[7]);
        ASSERT_TRUE(std::holds_alternative<Request>(f.body));
        EXPECT_EQ(show(std::get<Request>(f.body)), c.decoded);

        // Every shorter prefix is an incomplete frame, never a wrong one.
        for (std::size_t n = 0; n < frame.size(); ++n)
            EXPECT_TRUE(std::holds_alternative<NeedMore>(decode_request_frame({frame.data(), n}))) << "prefix " << n;
    }
}

TEST(FrameCodec, TheLargestWriteFitsOneFrameAndOneMoreDoesNot) {
    std::vector<std::uint16_t> words(123, 0xBEEF);
    const Adu adu = tcp_frame({1, 1}, write_multiple_registers_pdu(0, words));
    // The parts are 7 header bytes, then function, address, quantity and byte count in 6, then 123
    // registers of 2 bytes. That makes a PDU of 252 bytes; another register would bring it to 254,
    // over the limit of 253.
    ASSERT_EQ(adu.size(), 7u + 6 + 246);
    const Bytes frame = bytes_of(adu);  // the decoded words are views into it
    auto decoded = decode_request_frame(frame);
    ASSERT_TRUE(std::holds_alternative<RequestFrame>(decoded));
    const auto& w = std::get<WriteMultipleRegisters>(std::get<Request>(std::get<RequestFrame>(decoded).body));
    EXPECT_EQ(w.words.to_vector(), words);

    // With 124 words the encoder returns an empty PDU, and framing an empty PDU gives an empty
    // frame, not a bare header. A caller can therefore check for failure once, at the end.
    words.push_back(0);
    EXPECT_TRUE(write_multiple_registers_pdu(0, words).empty());
    EXPECT_TRUE(tcp_frame({1, 1}, write_multiple_registers_pdu(0, words)).empty());

    // Coils: 1968 in 246 bytes fill the same PDU; the last byte carries the last 8.
    std::unique_ptr<bool[]> many(new bool[max_write_bits + 1]());
    // Coil 1967 is bit 7 of the last data byte, since 1967 = 245 * 8 + 7. It is the only coil set,
    // so that byte has to be 0x80.
    many[max_write_bits - 1] = true;
    // The span needs real bools side by side in memory, which a std::vector<bool> does not offer;
    // hence the plain array.
    const Pdu coils = write_multiple_coils_pdu(0, std::span(many.get(), max_write_bits));
    ASSERT_EQ(coils.size(), 6u + 246);
    // The byte count sits at index 5, after function, address and quantity, and 1968 / 8 = 246
    // still fits its single byte.
    EXPECT_EQ(coils[5], 246);
    EXPECT_EQ(coils[coils.size() - 1], 0x80);
    auto decoded_coils = decode_request_pdu(coils);
    ASSERT_TRUE(std::holds_alternative<Request>(decoded_coils));
    EXPECT_EQ(std::get<WriteMultipleCoils>(std::get<Request>(decoded_coils)).quantity, max_write_bits);
    EXPECT_TRUE(write_multiple_coils_pdu(0, std::span(many.get(), max_write_bits + 1)).empty());
}

TEST(FrameCodec, DecodingTakesTheFirstOfSeveralFramesInABuffer) {
    // Two whole frames of 12 bytes, followed by the first 3 bytes of a third, as a stream may
    // deliver them.
    Bytes two = hex("0007 0000 0006 01 03 0000 0002  0008 0000 0006 01 06 0005 04D2  0009 00");
    auto first = decode_request_frame(two);
    ASSERT_TRUE(std::holds_alternative<RequestFrame>(first));
    EXPECT_EQ(std::get<RequestFrame>(first).size, 12u);
    // The size of the first frame gives the offset of the second. After both, at offset 24, the 3
    // bytes left over are the start of a frame and not an error.
    auto second = decode_request_frame({two.data() + 12, two.size() - 12});
    ASSERT_TRUE(std::holds_alternative<RequestFrame>(second));
    EXPECT_EQ(show(std::get<Request>(std::get<RequestFrame>(second).body)), "write single 5 = 1234");
    EXPECT_TRUE(std::holds_alternative<NeedMore>(decode_request_frame({two.data() + 24, two.size() - 24})));
}

struct Decoded {
    const char* frame;
    const char* decoded;
};

TEST(FrameCodec, WellFormedRequestsOfOtherCodesPassThroughForTheHandler) {
    // For a code shown as "other", the text lists the bytes after the function code in decimal,
    // uninterpreted: for code 8, A537 becomes 165 55. Reads and writes of bits are decoded into
    // fields of their own. Code 65 passes too, so passing through does not depend on the codec
    // knowing the function.
    const Decoded cases[] = {
        {"0001 0000 0006 01 01 0013 0013", "read coils 19 x19"},
        {"0001 0000 0006 01 02 00C4 0016", "read inputs 196 x22"},
        {"0001 0000 0006 01 05 00AC FF00", "write coil 172 = on"},
        {"0001 0000 0006 01 05 00AC 0000", "write coil 172 = off"},
        {"0001 0000 0002 01 07", "other 7 []"},
        {"0001 0000 0006 01 08 0000 A537", "other 8 [0 0 165 55]"},
        {"0001 0000 0009 01 0F 0013 000A 02 CD01", "write coils 19 x10 [205 1]"},
        {"0001 0000 0002 01 11", "other 17 []"},
        {"0001 0000 000A 01 14 07 06 0004 0001 0002", "other 20 [7 6 0 4 0 1 0 2]"},
        {"0001 0000 000E 01 15 0B 06 0004 0007 0002 06AF 04BE", "other 21 [11 6 0 4 0 7 0 2 6 175 4 190]"},
        {"0001 0000 0008 01 16 0004 00F2 0025", "other 22 [0 4 0 242 0 37]"},
        {"0001 0000 0011 01 17 0003 0006 000E 0003 06 00FF 00FF 00FF",
         "other 23 [0 3 0 6 0 14 0 3 6 0 255 0 255 0 255]"},
        {"0001 0000 0004 01 18 04DE", "other 24 [4 222]"},
        {"0001 0000 0005 01 2B 0E 01 00", "other 43 [14 1 0]"},
        {"0001 0000 0004 01 41 DEAD", "other 65 [222 173]"},
        {"0001 0000 0006 01 02 0000 07D0", "read inputs 0 x2000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const Bytes frame = hex(c.frame);
        auto decoded = decode_request_frame(frame);
        ASSERT_TRUE(std::holds_alternative<RequestFrame>(decoded))
            << std::get<Undecodable>(decoded).reason;
        // The body holds either a request or an exception code; here it must be a request, which
        // leaves it to the handler to accept or refuse the function.
        const auto& body = std::get<RequestFrame>(decoded).body;
        ASSERT_TRUE(std::holds_alternative<Request>(body));
        EXPECT_EQ(show(std::get<Request>(body)), c.decoded);
    }
}

TEST(FrameCodec, QuantitiesOutsideTheStandardRangeAreAnsweredIllegalDataValue) {
    // The upper limits are missed by one where possible: 0x7E is 126 registers against 125, and
    // 0x07D1 is 2001 bits against 2000.
    const char* cases[] = {
        "0001 0000 0006 01 03 0000 0000",  // read of none
        "0001 0000 0006 01 03 0000 007E",  // 126
        "0001 0000 0006 01 04 0010 FFFF",
        "0001 0000 0007 01 10 0000 0000 00",  // write of none
        "0001 0000 0006 01 01 0000 0000",     // bits: 1 to 2000 for reads, 1 to 1968 for writes
        "0001 0000 0006 01 02 0000 07D1",
        "0001 0000 0007 01 0F 0000 0000 00",
    };
    for (const char* frame : cases) {
        SCOPED_TRACE(frame);
        auto decoded = decode_request_frame(hex(frame));
        // A bad quantity still yields a whole frame, with its function, so the slave has what it
        // needs to answer.
        ASSERT_TRUE(std::holds_alternative<RequestFrame>(decoded));
        const auto& f = std::get<RequestFrame>(decoded);
        ASSERT_TRUE(std::holds_alternative<ExceptionCode>(f.body));
        EXPECT_EQ(std::get<ExceptionCode>(f.body), ExceptionCode::IllegalDataValue);
        // The header length is 3: the unit, the function with its top bit set, and the code. For
        // function 3 the answer ends in 01 83 03.
        EXPECT_EQ(bytes_of(tcp_frame({1, 1}, reply_pdu(f.function, ExceptionCode::IllegalDataValue))),
                  (Bytes{0, 1, 0, 0, 0, 3, 1, static_cast<std::uint8_t>(f.function | 0x80), 3}));
    }
}

// The function comes first: a code no slave serves, or one outside what this slave
// serves, is IllegalFunction whatever its shape or quantity.
TEST(FrameCodec, TheFunctionIsCheckedBeforeShapeAndQuantity) {
    // Each row using this set has a second fault besides its function, so the rows fail if shape
    // or quantity is looked at first. The other rows show that even the full set excludes codes 0,
    // 131 and 255.
    const auto only3 = ServedFunctions::only({fc::read_holding_registers});
    const struct {
        const char* frame;
        ServedFunctions served;
    } cases[] = {
        {"0001 0000 0002 01 00", ServedFunctions::all()},
        {"0001 0000 0006 01 83 0000 0001", ServedFunctions::all()},
        {"0001 0000 0002 01 FF", ServedFunctions::all()},
        {"0001 0000 0006 01 04 0000 0000", only3},  // a quantity of 0
        {"0001 0000 0003 01 08 00", only3},         // truncated
        {"0001 0000 0006 01 05 00AC 1234", only3},  // not a coil value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        auto decoded = decode_request_frame(hex(c.frame), c.served);
        ASSERT_TRUE(std::holds_alternative<RequestFrame>(decoded));
        const auto& f = std::get<RequestFrame>(decoded);
        ASSERT_TRUE(std::holds_alternative<ExceptionCode>(f.body));
        EXPECT_EQ(std::get<ExceptionCode>(f.body), ExceptionCode::IllegalFunction);
        // Setting the top bit turns function 0 into 0x80 but leaves 0x83 and 0xFF as they are, so
        // for these the answer repeats the code that was received.
        Bytes want{0, 1, 0, 0, 0, 3, 1, static_cast<std::uint8_t>(f.function | 0x80), 1};
        EXPECT_EQ(bytes_of(tcp_frame({1, 1}, reply_pdu(f.function, ExceptionCode::IllegalFunction))), want);
    }
}

// The function is kept beside the reply because the reply alone does not determine it: functions 3
// and 4 share one register response, and an exception can answer any function.
struct GoldenReply {
    const char* name;
    std::uint8_t function;
    Reply reply;
    const char* frame;
    const char* decoded;
};

TEST(FrameCodec, RepliesEncodeToExactBytesAndDecodeBack) {
    // A bit response keeps its packed bytes, because the frame gives a byte count and not the
    // number of bits; the three bytes CD 6B 05 could hold 17 to 24 coils. Empty reads and the
    // unnamed code 0xEE must also survive the round trip, as the reply codec does not judge them.
    const GoldenReply cases[] = {
        {"read holding", 3, ReadRegistersResponse{{0x022B, 0x0000, 0x0064}}, "0001 0000 0009 11 03 06 022B 0000 0064",
         "registers [555, 0, 100]"},
        {"read input", 4, ReadRegistersResponse{{0x000A}}, "0001 0000 0005 11 04 02 000A", "registers [10]"},
        {"read of nothing", 3, ReadRegistersResponse{}, "0001 0000 0003 11 03 00", "registers []"},
        {"write single echo", 6, WriteSingleRegisterResponse{0x0001, 0x0003}, "0001 0000 0006 11 06 0001 0003",
         "echo single 1 = 3"},
        {"write multiple echo", 16, WriteMultipleRegistersResponse{0x0001, 0x0002}, "0001 0000 0006 11 10 0001 0002",
         "echo multiple 1 x2"},
        {"exception to a read", 3, ExceptionCode::IllegalDataAddress, "0001 0000 0003 11 83 02", "exception 2"},
        {"exception to a write", 16, ExceptionCode::ServerDeviceFailure, "0001 0000 0003 11 90 04", "exception 4"},
        {"exception to another code", 43, ExceptionCode::IllegalFunction, "0001 0000 0003 11 AB 01", "exception 1"},
        {"exception with an unnamed code", 1, static_cast<ExceptionCode>(0xEE), "0001 0000 0003 11 81 EE",
         "exception 238"},
        {"read coils", 1, ReadBitsResponse{{0xCD, 0x6B, 0x05}}, "0001 0000 0006 11 01 03 CD6B05",
         "bits [205 107 5]"},
        {"read discrete inputs", 2, ReadBitsResponse{{0xAC, 0xDB, 0x35}}, "0001 0000 0006 11 02 03 ACDB35",
         "bits [172 219 53]"},
        {"read of no bits", 1, ReadBitsResponse{}, "0001 0000 0003 11 01 00", "bits []"},
        {"write coil echo", 5, WriteSingleCoilResponse{0x00AC, true}, "0001 0000 0006 11 05 00AC FF00",
         "echo coil 172 = on"},
        {"write coil off echo", 5, WriteSingleCoilResponse{0x00AD, false}, "0001 0000 0006 11 05 00AD 0000",
         "echo coil 173 = off"},
        {"write coils echo", 15, WriteMultipleCoilsResponse{0x0013, 0x000A}, "0001 0000 0006 11 0F 0013 000A",
         "echo coils 19 x10"},
        {"exception to write coils", 15, ExceptionCode::IllegalDataAddress, "0001 0000 0003 11 8F 02", "exception 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = hex(c.frame);
        EXPECT_EQ(bytes_of(tcp_frame({0x0001, 0x11}, reply_pdu(c.function, c.reply))), frame);

        // The reply decoder takes a PDU without its header, so the first 7 bytes are skipped and
        // the function comes first.
        auto decoded = decode_reply_pdu({frame.data() + 7, frame.size() - 7});
        ASSERT_TRUE(std::holds_alternative<ReplyPdu>(decoded)) << std::get<Undecodable>(decoded).reason;
        // For an exception, the function comes back without its top bit: 0x83 on the wire is
        // reported as 3.
        EXPECT_EQ(std::get<ReplyPdu>(decoded).function, c.function);
        EXPECT_EQ(show(std::get<ReplyPdu>(decoded).reply), c.decoded);
    }
}

TEST(FrameCodec, ReplyEncodingAppendsIntoALargerBufferAndRefusesASmallOne) {
    // The encoder insists on room for a frame of the largest size, whatever it is about to write.
    // Twice that size leaves enough after the first reply, which takes 12 bytes.
    std::vector<std::uint8_t> out(2 * max_adu_size);
    const std::size_t first = encode_tcp_reply(out, {1, 1}, 6, WriteSingleRegisterResponse{5, 6});
    const std::size_t second =
        encode_tcp_reply({out.data() + first, out.size() - first}, {2, 1}, 3, ExceptionCode::IllegalDataAddress);
    // The return values are the bytes written, 12 and 9, so they serve both as the offset of the
    // next reply and as the final length.
    out.resize(first + second);
    EXPECT_EQ(out, hex("0001 0000 0006 01 06 0005 0006  0002 0000 0003 01 83 02"));

    // This reply would need only 12 bytes, yet a buffer one byte below the maximum is refused with
    // 0. Callers must size the buffer by the maximum and not by the reply they expect.
    std::vector<std::uint8_t> small(max_adu_size - 1);
    EXPECT_EQ(encode_tcp_reply(small, {1, 1}, 6, WriteSingleRegisterResponse{5, 6}), 0u);
    std::vector<std::uint8_t> small_pdu(max_pdu_size - 1);
    EXPECT_EQ(encode_reply_pdu(small_pdu, 6, WriteSingleRegisterResponse{5, 6}), 0u);
}

TEST(FrameCodec, MalformedRepliesAreUndecodable) {
    struct Case {
        const char* pdu;
        const char* reason;
    };
    // For reads the expected length is 2 plus the byte count: a count of 4 asks for 6 bytes. When
    // the count itself is missing, the message asks for the 2 bytes needed to read it. The first
    // row has the length its count promises and fails only because 3 bytes cannot hold whole
    // registers.
    const Case cases[] = {
        {"03 03 0001 00", "odd byte count 3 in a register response"},
        {"03 04 0001", "response to function 3 has 4 PDU bytes, 6 expected"},
        {"04 02 0001 0002", "response to function 4 has 6 PDU bytes, 4 expected"},
        {"83", "response to function 3 has 1 PDU bytes, 2 expected"},
        {"83 00", "exception response to function 3 with code 0"},
        {"10 0001 00", "response to function 16 has 4 PDU bytes, 5 expected"},
        {"06 0001 0002 00", "response to function 6 has 6 PDU bytes, 5 expected"},
        {"00 07", "function code 0 in a response"},
        {"01 02 CD", "response to function 1 has 3 PDU bytes, 4 expected"},
        {"02", "response to function 2 has 1 PDU bytes, 2 expected"},
        {"05 00AC 1234", "single-coil echo 0x1234 is neither 0xFF00 nor 0x0000"},
        {"05 00AC FF", "response to function 5 has 4 PDU bytes, 5 expected"},
        {"0F 0013", "response to function 15 has 3 PDU bytes, 5 expected"},
        {"8F", "response to function 15 has 1 PDU bytes, 2 expected"},
        {"", "empty PDU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdu);
        auto decoded = decode_reply_pdu(hex(c.pdu));
        ASSERT_TRUE(std::holds_alternative<Undecodable>(decoded));
        // The whole text is compared, so a change of wording in the decoder has to be made here
        // too.
        EXPECT_EQ(std::get<Undecodable>(decoded).reason, c.reason);
    }
}

TEST(FrameCodec, ExceptionNamesCoverTheStandardCodesAndNumberTheRest) {
    EXPECT_EQ(exception_name(ExceptionCode::IllegalDataAddress), "IllegalDataAddress");
    EXPECT_EQ(exception_name(ExceptionCode::GatewayTargetDevice), "GatewayTargetDevice");
    // Code 7 has no name of its own although it lies among the named ones, so it is shown by
    // number, just like 255.
    EXPECT_EQ(exception_name(static_cast<ExceptionCode>(7)), "Custom(7)");
    EXPECT_EQ(exception_name(static_cast<ExceptionCode>(255)), "Custom(255)");
}

}  // namespace
}  // namespace qv::modbus
