// RTU frames byte for byte (the expected CRCs were computed with pymodbus's own CRC
// routine), the length rules, and the framer that cuts a serial byte stream.
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/request_codec.hpp"
#include "modbus/codec/rtu_frame.hpp"
#include "modbus/codec/rtu_framer.hpp"

namespace qv::modbus {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pins the RTU codec to known bytes and then tests the framer that cuts a stream into such frames.
// The encoder tests compare whole frames, CRC included, and feed the same bytes to the length
// functions, since the framer relies on these to know where a frame ends. The framer tests run a
// script of pushes and silences through frames_of(), which drains the framer after each step. A
// frame with a good CRC comes out as soon as its length is reached; anything else is settled at
// the next silence.
Bytes bytes(const RtuAdu& a) { return Bytes(a.begin(), a.end()); }

TEST(RtuFrame, GoldenFramesOfEveryRequestAndReplyWeSend) {
    EXPECT_EQ(bytes(encode_rtu(1, read_request_pdu(3, 0, 10))), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    EXPECT_EQ(bytes(encode_rtu(0x11, read_request_pdu(3, 0x6B, 3))), (Bytes{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87}));
    const std::uint16_t words[] = {0x3FC0, 0x0000};
    EXPECT_EQ(bytes(encode_rtu(1, write_multiple_registers_pdu(10, words))),
              (Bytes{0x01, 0x10, 0x00, 0x0A, 0x00, 0x02, 0x04, 0x3F, 0xC0, 0x00, 0x00, 0x7F, 0xF8}));

    ReadRegistersResponse read;
    read.words.push_back(0x1234);
    EXPECT_EQ(bytes(encode_rtu(1, reply_pdu(3, read))), (Bytes{0x01, 0x03, 0x02, 0x12, 0x34, 0xB5, 0x33}));
    EXPECT_EQ(bytes(encode_rtu(1, reply_pdu(3, ExceptionCode::IllegalDataAddress))), (Bytes{0x01, 0x83, 0x02, 0xC0, 0xF1}));
    EXPECT_EQ(bytes(encode_rtu(1, reply_pdu(16, WriteMultipleRegistersResponse{10, 2}))),
              (Bytes{0x01, 0x10, 0x00, 0x0A, 0x00, 0x02, 0x61, 0xCA}));
    EXPECT_EQ(bytes(encode_rtu(0x11, reply_pdu(6, WriteSingleRegisterResponse{1, 3}))),
              (Bytes{0x11, 0x06, 0x00, 0x01, 0x00, 0x03, 0x9A, 0x9B}));
}

TEST(RtuFrame, GoldenFramesOfTheBitFunctions) {
    // Coils are packed eight to a byte, the first in the lowest bit: the first eight set bits 0,
    // 2, 3, 6 and 7, which is 0xCD, and the last two give 0x01. Hence quantity 0x0A with byte
    // count 2 below.
    const bool coils[] = {true, false, true, true, false, false, true, true, true, false};
    struct Case {
        const char* name;
        RtuAdu frame;
        Bytes expected;
        bool reply = false;
    };
    const Case cases[] = {
        {"read coils", encode_rtu(1, read_request_pdu(1, 0x13, 0x13)), {0x01, 0x01, 0x00, 0x13, 0x00, 0x13, 0x8C, 0x02}},
        {"write coil", encode_rtu(1, write_single_coil_pdu(0xAC, true)), {0x01, 0x05, 0x00, 0xAC, 0xFF, 0x00, 0x4C, 0x1B}},
        {"write coils", encode_rtu(1, write_multiple_coils_pdu(0x13, coils)),
         {0x01, 0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01, 0x72, 0xCB}},
        {"coils read", encode_rtu(1, reply_pdu(1, ReadBitsResponse{{0xCD, 0x6B, 0x05}})),
         {0x01, 0x01, 0x03, 0xCD, 0x6B, 0x05, 0x42, 0x82}, true},
        {"coils written", encode_rtu(1, reply_pdu(15, WriteMultipleCoilsResponse{0x13, 0x0A})),
         {0x01, 0x0F, 0x00, 0x13, 0x00, 0x0A, 0x24, 0x09}, true},
        {"coils refused", encode_rtu(1, reply_pdu(15, ExceptionCode::IllegalDataAddress)), {0x01, 0x8F, 0x02, 0xC5, 0xF1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytes(c.frame), c.expected);
        // Each frame's length follows from its head, as the framer needs it to.
        bool unknown = true;
        EXPECT_EQ(c.reply ? reply_frame_length(c.expected, &unknown) : request_frame_length(c.expected, &unknown),
                  c.expected.size());
        // The flag went in as true, so the length function has to clear it and cannot just leave
        // it alone.
        EXPECT_FALSE(unknown);
    }
}

TEST(RtuFrame, CrcChecksEveryByteAndTheOrderOfItsTwoBytes) {
    const Bytes good{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
    EXPECT_TRUE(crc_matches(good));
    // The CRC travels low byte first: 0xCDC5 stands at the end of the frame as C5 CD.
    EXPECT_EQ(crc16(std::span(good).first(6)), 0xCDC5);
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes bad = good;
        bad[i] ^= 0x01;
        EXPECT_FALSE(crc_matches(bad)) << "byte " << i;
    }
    Bytes swapped = good;
    std::swap(swapped[6], swapped[7]);
    EXPECT_FALSE(crc_matches(swapped));
    EXPECT_FALSE(crc_matches(Bytes{0xFF, 0xFF}));  // too short to be a frame, whatever its bytes
    // FF FF is thus the right CRC for no bytes at all, which is why the two-byte case above needs
    // a length check: comparing checksums alone would accept it.
    EXPECT_EQ(crc16({}), 0xFFFF);
}

TEST(RtuFrame, LargestFramesFitAndLargerOnesAreRefused) {
    std::vector<std::uint16_t> words(max_write_quantity, 0xABCD);
    // The 9 bytes around the words are unit, function, start (2), quantity (2), byte count and CRC
    // (2). One word more gives an empty frame, not a shortened one.
    EXPECT_EQ(encode_rtu(1, write_multiple_registers_pdu(0, words)).size(), 9u + 2 * max_write_quantity);
    words.push_back(0);
    EXPECT_TRUE(encode_rtu(1, write_multiple_registers_pdu(0, words)).empty());

    ReadRegistersResponse full;
    full.words.assign(max_read_quantity, 0x0102);
    const RtuAdu reply = encode_rtu(7, reply_pdu(4, full));
    EXPECT_EQ(reply.size(), 5u + 2 * max_read_quantity);
    EXPECT_TRUE(crc_matches(reply));
    // The PDU is the frame without its unit byte and two CRC bytes, 3 fewer than the 5 + 2n above.
    EXPECT_EQ(rtu_pdu(reply).size(), 2u + 2 * max_read_quantity);
}

struct LengthCase {
    const char* name;
    Bytes head;
    std::optional<std::size_t> reply;    // nullopt: not yet, or unknown
    std::optional<std::size_t> request;
    // Tells the two meanings of nullopt apart: false asks for more bytes, true says that no number
    // of bytes will give a length.
    bool reply_unknown = false;
    bool request_unknown = false;
};

TEST(RtuFrame, LengthRulesByFunctionCode) {
    // A counted frame is its head, the counted bytes and 2 for the CRC. A read reply with byte
    // count 4 is 3 + 4 + 2 = 9. A write-multiple request has its count in the seventh byte, so 7 +
    // 4 + 2 = 13. For function 0x17 the request's count is the eleventh byte, 11 + 2 + 2 = 15,
    // while the reply's is the third, here 0, giving 5.
    const LengthCase cases[] = {
        {"one byte", {0x01}, {}, {}},
        {"read, count not yet seen", {0x01, 0x03}, {}, 8},
        {"read of 2 registers", {0x01, 0x03, 0x04}, 9, 8},
        {"input read", {0x01, 0x04, 0x02}, 7, 8},
        {"exception", {0x01, 0x83}, 5, {}, false, true},
        {"write single", {0x01, 0x06}, 8, 8},
        {"write multiple, count not yet seen", {0x01, 0x10, 0, 0, 0, 2}, 8, {}},
        {"write multiple of 2 words", {0x01, 0x10, 0, 0, 0, 2, 4}, 8, 13},
        {"read/write multiple, empty read", {0x01, 0x17, 0, 0, 0, 1, 0, 0, 0, 1, 2}, 5, 15},
        {"no rule", {0x01, 0x41}, {}, {}, true, true},
    };
    for (const auto& c : cases) {
        // Shared by both calls, so in the exception row the request function has to raise it after
        // the reply function left it false.
        bool unknown = false;
        EXPECT_EQ(reply_frame_length(c.head, &unknown), c.reply) << c.name;
        EXPECT_EQ(unknown, c.reply_unknown) << c.name;
        EXPECT_EQ(request_frame_length(c.head, &unknown), c.request) << c.name;
        EXPECT_EQ(unknown, c.request_unknown) << c.name;
    }
}

// Everything the framer yields for a script of pushes and silences.
struct Step {
    Bytes push;
    bool gap = false;
};

std::vector<Bytes> frames_of(RtuFramer& f, const std::vector<Step>& steps) {
    std::vector<Bytes> out;
    for (const auto& s : steps) {
        // A step is either a silence or a push: with gap set, its bytes are not used.
        if (s.gap)
            f.gap();
        else
            f.push(s.push);
        while (auto frame = f.next()) out.push_back(bytes(*frame));
    }
    return out;
}

const Bytes kReply{0x01, 0x03, 0x02, 0x12, 0x34, 0xB5, 0x33};
const Bytes kForeign{0x11, 0x06, 0x00, 0x01, 0x00, 0x03, 0x9A, 0x9B};
const Bytes kException{0x01, 0x83, 0x02, 0xC0, 0xF1};

Bytes corrupt(Bytes b) {
    // Changes a data byte and spares the byte count, so a corrupted kReply still measures 7 bytes
    // and only its CRC fails.
    b[3] ^= 0x40;
    return b;
}

TEST(RtuFramer, CutsRepliesByTheirLengthRuleWithoutWaitingForSilence) {
    RtuFramer f(RtuFramer::Side::Replies);
    // Byte by byte, then two frames in one read: each ends by its length, not a silence.
    std::vector<Step> steps;
    for (std::uint8_t b : kReply) steps.push_back({{b}});
    Bytes two = kForeign;
    two.insert(two.end(), kException.begin(), kException.end());
    // 13 bytes in one push, an 8-byte frame and a 5-byte one: the second must not be lost when the
    // first is cut off. The framer yields frames of any unit; choosing among them is left to its
    // user.
    steps.push_back({two});
    EXPECT_EQ(frames_of(f, steps), (std::vector<Bytes>{kReply, kForeign, kException}));
    EXPECT_TRUE(f.empty());
    EXPECT_EQ(f.dropped(), 0u);
}

TEST(RtuFramer, DropsABadCrcAtTheSilenceAndFramesWhatFollows) {
    RtuFramer f(RtuFramer::Side::Replies);
    EXPECT_EQ(frames_of(f, {{corrupt(kReply)}, {{}, true}, {kReply}}), (std::vector<Bytes>{kReply}));
    EXPECT_EQ(f.dropped(), 1u);

    // Bytes after a bad frame but before the silence belong to it: all are dropped.
    RtuFramer g(RtuFramer::Side::Replies);
    EXPECT_EQ(frames_of(g, {{corrupt(kReply)}, {kReply}, {{}, true}}), std::vector<Bytes>{});
    // The count goes by stretches between silences, not by frames: these 14 bytes count as one.
    EXPECT_EQ(g.dropped(), 1u);
}

TEST(RtuFramer, EndsFramesWithoutALengthRuleAtTheSilence) {
    const Bytes odd = bytes(encode_rtu(1, Bytes{0x41, 0x01, 0x02, 0x03}));
    RtuFramer f(RtuFramer::Side::Requests);
    EXPECT_EQ(frames_of(f, {{Bytes(odd.begin(), odd.begin() + 3)}, {Bytes(odd.begin() + 3, odd.end())}, {{}, true}}),
              (std::vector<Bytes>{odd}));

    // A sender that breaks the length rule (a longer frame than its function says) is
    // still framed by the silence when its CRC checks over the whole of it.
    const Bytes long_read = bytes(encode_rtu(1, Bytes{0x03, 0x00, 0x00, 0x00, 0x01, 0xEE}));
    // The rule gives a read request 8 bytes, but this frame has 9. Its first 8 fail the CRC, so
    // they must be kept until the silence shows the whole.
    RtuFramer g(RtuFramer::Side::Requests);
    EXPECT_EQ(frames_of(g, {{long_read}, {{}, true}}), (std::vector<Bytes>{long_read}));
}

TEST(RtuFramer, NoiseLongerThanAnyFrameIsDroppedAndTheLineRecovers) {
    RtuFramer f(RtuFramer::Side::Replies);
    const Bytes noise(700, 0x03);  // function 3 with a byte count of 3: never a good CRC
    EXPECT_EQ(frames_of(f, {{noise}, {{}, true}, {kReply}}), (std::vector<Bytes>{kReply}));
    // Only a lower bound, as the test does not fix in how many pieces the noise is thrown away.
    EXPECT_GE(f.dropped(), 1u);

    f.push(Bytes{0x01, 0x03});
    // Had the two bytes stayed, the next frame would be read behind them as 01 03 01 and so on, a
    // reply of 6 bytes with a wrong CRC, and kException would be lost.
    f.reset();
    EXPECT_TRUE(f.empty());
    EXPECT_EQ(frames_of(f, {{kException}}), (std::vector<Bytes>{kException}));
}

}  // namespace
}  // namespace qv::modbus
