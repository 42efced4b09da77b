// The TCP answer matcher driven by byte scripts: what arrives before each request and
// while it waits, and what the session makes of it, without a socket.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/codec/tcp_answer_matcher.hpp"
#include "support/modbus_frames.hpp"

namespace qv::modbus {
namespace {

using test::Bytes;
using test::hex;

// The unit that Session expects in answers; the scripts use 9 when they need a wrong one.
constexpr std::uint8_t unit = 7;

// A frame built by hand rather than by the codec.
Bytes frame(std::uint16_t tid, const char* pdu, std::uint8_t unit_id = unit, std::uint16_t protocol = 0) {
    const Bytes body = hex(pdu);
    // The length field counts the unit id as well as the PDU: "03 02 006F" is 4 bytes, so the
    // field is 5 and the whole frame is 6 + 5 = 11 bytes. The sizes in the expected texts come
    // from this sum.
    const auto length = static_cast<std::uint16_t>(body.size() + 1);
    Bytes out;
    for (std::uint16_t field : {tid, protocol, length}) {
        // Header fields go out high byte first, so transaction 1 becomes 00 01.
        out.push_back(static_cast<std::uint8_t>(field >> 8));
        out.push_back(static_cast<std::uint8_t>(field));
    }
    out.push_back(unit_id);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Puts several frames into one segment, as TCP may deliver them, since a stream does not keep the
// borders between sends.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string describe(const ReplyPdu& pdu) {
    if (const auto* code = std::get_if<ExceptionCode>(&pdu.reply)) return "exception " + std::to_string(int(*code));
    // A register answer without words gives plain "words", which is how a short answer shows in
    // the scripts.
    if (const auto* read = std::get_if<ReadRegistersResponse>(&pdu.reply)) {
        std::string s = "words";
        for (auto w : read->words) s += " " + std::to_string(w);
        return s;
    }
    return "reply to function " + std::to_string(pdu.function);
}

// One request as the session makes it: what arrives before it goes out, then what
// arrives while it waits, in segments; when the segments run out it times out.
struct Request {
    std::uint16_t tid;
    std::vector<Bytes> before;
    std::vector<Bytes> during;
    // The function the answer must carry, or carry with 0x80 added for an exception: 3 is answered
    // by 83 and 16 by 90.
    std::uint8_t function = 3;
};

// Plays the requests against one matcher, acting on each verdict as the session does,
// and tells what each request saw: "drop 11, words 222", "resync (11): <text>", ...
class Session {
public:
    std::string request(const Request& r) {
        for (const Bytes& b : r.before) received_.insert(received_.end(), b.begin(), b.end());
        // The matcher says how many leading bytes are still of use, and the rest is cut off before
        // the request goes out. Leftovers of the request before are judged here together with what
        // has just arrived.
        received_.resize(matcher_.kept_before_request(received_));
        std::string seen;
        auto say = [&seen](const std::string& what) { seen += (seen.empty() ? "" : ", ") + what; };
        std::size_t segment = 0;
        // A turn ends the request, adds one segment or takes a dropped frame off the front, after
        // which the matcher looks again at what is left.
        for (;;) {
            auto verdict = matcher_.match(received_, {r.tid, r.function, unit});
            if (std::holds_alternative<answer::NeedMoreBytes>(verdict)) {
                if (segment == r.during.size()) {
                    say("timed out");
                    // Giving up tells the matcher to expect a late answer to this id. The bytes in
                    // received_ stay, as they may be the beginning of that answer.
                    matcher_.give_up(r.tid);
                    return seen;
                }
                const Bytes& next = r.during[segment++];
                received_.insert(received_.end(), next.begin(), next.end());
            } else if (const auto* drop = std::get_if<answer::Drop>(&verdict)) {
                say("drop " + std::to_string(drop->size));
                // No new segment is fetched after a drop: the right answer may already stand
                // behind the dropped frame, as when both came in one segment.
                consume(drop->size);
            } else if (const auto* bad = std::get_if<answer::Resync>(&verdict)) {
                say("resync (" + std::to_string(bad->frame_size) + "): " + bad->failure);
                // After bytes that cannot be matched, the next frame border is unknown, so
                // everything buffered goes, even a good answer behind them. The id is given up on
                // too, since its real answer may still come.
                received_.clear();
                matcher_.give_up(r.tid);
                return seen;
            } else {
                const auto& taken = std::get<answer::Taken>(verdict);
                say(describe(taken.pdu));
                // Only the answer's own bytes are removed. What follows stays for the next
                // request, so two answers in one segment serve two requests.
                consume(taken.size);
                return seen;
            }
        }
    }

    const Bytes& held() const { return received_; }

private:
    // Takes n bytes off the front; n must not be more than received_ holds.
    void consume(std::size_t n) { received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(n)); }

    TcpAnswerMatcher matcher_;
    Bytes received_;
};

// One Session plays the whole list, so given-up ids and leftover bytes carry over from request to
// request. The result has one text per request, in order.
std::vector<std::string> play(const std::vector<Request>& requests) {
    Session s;
    std::vector<std::string> seen;
    for (const Request& r : requests) seen.push_back(s.request(r));
    return seen;
}

// One header as the matcher's failure text prints it. In a mismatch the expected header comes
// first and the received one second.
std::string headers(int tid, int protocol, int unit_id) {
    return "(transaction " + std::to_string(tid) + ", protocol " + std::to_string(protocol) + ", unit " +
           std::to_string(unit_id) + ")";
}

// Both are 11 bytes long, and their words, 111 and 222, show which answer a request was given.
// They must stay above the scripts table, which copies them when it is initialised in the order of
// this file.
const Bytes good1 = frame(1, "03 02 006F");
const Bytes good2 = frame(2, "03 02 00DE");

struct Script {
    const char* name;
    std::vector<Request> requests;
    // One text for each entry of requests, as the two lists are compared whole.
    std::vector<std::string> seen;
};

// A request reads as id, bytes before it, segments during it and, for the write, the function. A
// size in brackets after "resync" is that of a whole frame that was refused; 0 means that the
// bytes were refused as the beginning of a frame. For "hello world" the fifth and sixth bytes, 6F
// 20, are read as the length field, which gives 28448. In the straddling case the first 5 bytes
// outlive the time-out because they name transaction 1, and the other 6 complete the frame, hence
// "drop 11".
const Script scripts[] = {
    {"an answer", {{1, {}, {good1}}}, {"words 111"}},
    {"an exception answer", {{1, {}, {frame(1, "83 02")}}}, {"exception 2"}},
    {"an exception answer to a write", {{1, {}, {frame(1, "90 06")}, 16}}, {"exception 6"}},
    {"a short answer is the caller's to judge", {{1, {}, {frame(1, "03 00")}}}, {"words"}},
    {"two answers in one segment, each taken by its request",
     {{1, {}, {joined({good1, good2})}}, {2, {}, {}}},
     {"words 111", "words 222"}},
    {"a late answer waiting before the next request",
     {{1, {}, {}}, {2, {good1}, {good2}}, {3, {}, {}}},
     {"timed out", "drop 11, words 222", "timed out"}},
    {"a late answer and the next in one segment",
     {{1, {}, {}}, {2, {}, {joined({good1, good2})}}},
     {"timed out", "drop 11, words 222"}},
    {"a late answer straddling the time-out",
     {{1, {}, {Bytes(good1.begin(), good1.begin() + 5)}}, {2, {}, {Bytes(good1.begin() + 5, good1.end()), good2}}},
     {"timed out", "drop 11, words 222"}},
    {"late answers out of order",
     {{1, {}, {}}, {2, {}, {}}, {3, {}, {}}, {4, {}, {frame(2, "03 02 0002"), frame(1, "03 02 0001"), frame(3, "03 02 0003"),
                                               frame(4, "03 02 0004")}}},
     {"timed out", "timed out", "timed out", "drop 11, drop 11, drop 11, words 4"}},
    // A late answer is dropped whatever it holds: the request it belonged to is gone.
    {"a late answer with another function and unit is dropped",
     {{1, {}, {}}, {2, {}, {frame(1, "04 02 0001", 9), good2}}},
     {"timed out", "drop 11, words 222"}},
    {"a late answer comes twice: the second copy is no one's",
     {{1, {}, {}}, {2, {}, {good1, good1}}},
     {"timed out", "drop 11, resync (11): mismatching headers: " + headers(2, 0, unit) + " " + headers(1, 0, unit)}},
    {"only the last 8 requests given up on are remembered",
     {{1, {}, {}}, {2, {}, {}}, {3, {}, {}}, {4, {}, {}}, {5, {}, {}}, {6, {}, {}}, {7, {}, {}}, {8, {}, {}}, {9, {}, {}},
      {10, {}, {frame(2, "03 02 0002"), frame(1, "03 02 0001")}}},
     {"timed out", "timed out", "timed out", "timed out", "timed out", "timed out", "timed out", "timed out",
      "timed out", "drop 11, resync (11): mismatching headers: " + headers(10, 0, unit) + " " + headers(1, 0, unit)}},
    {"an unknown transaction",
     {{1, {}, {frame(6, "03 02 0001")}}, {2, {}, {good2}}},
     {"resync (11): mismatching headers: " + headers(1, 0, unit) + " " + headers(6, 0, unit), "words 222"}},
    {"another unit", {{1, {}, {frame(1, "03 02 0001", 9)}}},
     {"resync (11): mismatching headers: " + headers(1, 0, unit) + " " + headers(1, 0, 9)}},
    {"a protocol id not 0 in one segment", {{1, {}, {frame(1, "03 02 0001", unit, 1)}}},
     {"resync (11): mismatching headers: " + headers(1, 0, unit) + " " + headers(1, 1, unit)}},
    // Not even as a late answer: in pieces its first bytes are refused, and whole it is too.
    {"a late answer's id with a protocol id not 0 is no answer", {{1, {}, {}}, {2, {}, {frame(1, "03 02 0001", unit, 1)}}},
     {"timed out", "resync (11): mismatching headers: " + headers(2, 0, unit) + " " + headers(1, 1, unit)}},
    {"another function", {{1, {}, {frame(1, "04 02 0001")}}}, {"resync (11): mismatching function codes: 3 4"}},
    {"an exception for another function", {{1, {}, {frame(1, "84 02")}}},
     {"resync (9): mismatching function codes: 3 132"}},
    {"a malformed register list", {{1, {}, {frame(1, "03 03 0001 00")}}},
     {"resync (12): invalid response: odd byte count 3 in a register response"}},
    {"a length field below 2", {{1, {}, {hex("0001 0000 0001 07")}}},
     {"resync (0): invalid response frame: length field 1 outside 2..254"}},
    {"a length field of 255", {{1, {}, {hex("0001 0000 00FF")}}},
     {"resync (0): invalid response frame: length field 255 outside 2..254"}},
    {"a length field of 256 or more, judged by its first byte", {{1, {}, {hex("0001 0000 01")}}},
     {"resync (0): invalid response frame: length field 256 or more outside 2..254"}},
    {"text", {{1, {}, {Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}}}, {2, {}, {good2}}},
     {"resync (0): invalid response frame: length field 28448 outside 2..254", "words 222"}},
    {"three bytes of text", {{1, {}, {hex("78 79 7A")}}},
     {"resync (0): invalid response frame: protocol identifier byte 0x7A is not 0"}},
    {"a resync discards the good answer behind the garbage",
     {{1, {}, {joined({Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, good1})}}, {2, {}, {}}},
     {"resync (0): invalid response frame: length field 28448 outside 2..254", "timed out"}},
    // Fragments left after a request ended.
    {"a fragment too short to judge is dropped before the next request",
     {{1, {}, {hex("00")}}, {2, {}, {good2}}},
     {"timed out", "words 222"}},
    {"two bytes naming no transaction given up on are dropped",
     {{1, {}, {hex("41 42")}}, {2, {}, {good2}}},
     {"timed out", "words 222"}},
    {"a whole header of an unknown transaction, no body, is dropped",
     {{1, {}, {hex("7777 0000 0006 07")}}, {2, {}, {good2}}},
     {"timed out", "words 222"}},
    {"a fragment arriving after the time-out is dropped",
     {{1, {}, {}}, {2, {hex("41 42")}, {good2}}},
     {"timed out", "words 222"}},
    {"bytes that cannot start a frame, after the time-out, are dropped",
     {{1, {}, {}}, {2, {hex("0001 0001")}, {good2}}},
     {"timed out", "words 222"}},
    {"a whole frame before the next request is judged by it, the fragment behind it dropped",
     {{1, {}, {}}, {2, {good1, hex("0009 00")}, {good2}}},
     {"timed out", "drop 11, words 222"}},
    {"the beginning of a late answer is kept for the rest to come",
     {{1, {}, {}}, {2, {Bytes(good1.begin(), good1.begin() + 8)}, {Bytes(good1.begin() + 8, good1.end()), good2}}},
     {"timed out", "drop 11, words 222"}},
};

TEST(TcpAnswerMatcher, ScriptsOfReceivedBytes) {
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(play(s.requests), s.seen);
    }
}

// Whatever the segments the bytes come in, a request sees the same: every split point of
// the stream, and one byte at a time.
TEST(TcpAnswerMatcher, TheSameVerdictAtEverySplitPoint) {
    // The bytes one request receives while it waits, with the single text expected however they
    // are cut up.
    struct Stream {
        const char* name;
        Bytes bytes;
        std::vector<std::uint16_t> given_up;  // requests that timed out before
        std::string seen;
    };
    // These streams have headers that are valid on their own, so nothing can be refused before its
    // frame is whole. A wrong protocol id is left to the next test, because its text does depend
    // on the segments.
    const Stream streams[] = {
        {"an answer", good2, {}, "words 222"},
        {"an exception answer", frame(2, "83 02"), {}, "exception 2"},
        {"a late answer, then the answer", joined({good1, good2}), {1}, "drop 11, words 222"},
        {"late answers, then the answer", joined({frame(3, "03 00"), good1, good2}), {1, 3}, "drop 9, drop 11, words 222"},
        {"an unknown transaction", frame(6, "03 02 0001"), {},
         "resync (11): mismatching headers: " + headers(2, 0, unit) + " " + headers(6, 0, unit)},
        {"another function", frame(2, "04 02 0001"), {}, "resync (11): mismatching function codes: 3 4"},
        {"a malformed register list", frame(2, "03 03 0001 00"), {},
         "resync (12): invalid response: odd byte count 3 in a register response"},
    };
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.name);
        std::vector<Request> before;
        // A request without segments times out at once, which puts its id among those given up on.
        for (std::uint16_t tid : s.given_up) before.push_back({tid, {}, {}});
        auto seen_in = [&](std::vector<Bytes> segments) {
            std::vector<Request> requests = before;
            // The request under test is transaction 2, so good2 is its answer and good1 a late
            // one.
            requests.push_back({2, {}, std::move(segments)});
            // Each call plays on a fresh matcher, and only the last text counts; those before it
            // are the prepared time-outs.
            return play(requests).back();
        };
        EXPECT_EQ(seen_in({s.bytes}), s.seen) << "whole";
        // Both pieces hold at least one byte: an 11-byte frame is split in 10 places, the 22 bytes
        // of two frames in 21.
        for (std::size_t k = 1; k < s.bytes.size(); ++k) {
            const Bytes head(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(k));
            const Bytes tail(s.bytes.begin() + static_cast<std::ptrdiff_t>(k), s.bytes.end());
            EXPECT_EQ(seen_in({head, tail}), s.seen) << "split after " << k;
        }
        std::vector<Bytes> one_by_one;
        // Every byte becomes a segment of its own, so the matcher is asked again after each one.
        for (std::uint8_t b : s.bytes) one_by_one.push_back({b});
        EXPECT_EQ(seen_in(one_by_one), s.seen) << "one byte at a time";
    }
}

// A protocol id other than 0 is refused as soon as its bytes are in: by the header when
// the frame came whole, by the first wrong byte when it came in pieces.
TEST(TcpAnswerMatcher, AProtocolIdNotZeroIsRefusedAsSoonAsItIsVisible) {
    // Protocol 0x0102 has two wrong bytes, 01 and 02, and reads as 258 in the header text.
    const Bytes wrong = frame(1, "03 02 0001", unit, 0x0102);
    EXPECT_EQ(play({{1, {}, {wrong}}}).back(),
              "resync (11): mismatching headers: " + headers(1, 0, unit) + " " + headers(1, 258, unit));
    // From 3 bytes on, the first piece shows the high protocol byte, 01. Shorter pieces show only
    // the transaction id, so the rest would arrive in one go and be judged as a whole frame.
    for (std::size_t k = 3; k < wrong.size(); ++k) {
        SCOPED_TRACE(k);
        const Bytes head(wrong.begin(), wrong.begin() + static_cast<std::ptrdiff_t>(k));
        const Bytes tail(wrong.begin() + static_cast<std::ptrdiff_t>(k), wrong.end());
        EXPECT_EQ(play({{1, {}, {head, tail}}}).back(),
                  "resync (0): invalid response frame: protocol identifier byte 0x01 is not 0");
    }
    // Here the high byte is 0 and the low byte 2, so the fault is first visible in the fourth
    // byte. Those four bytes are all that is sent: the refusal needs no more.
    const Bytes low_byte = frame(1, "03 02 0001", unit, 0x0002);
    EXPECT_EQ(play({{1, {}, {Bytes(low_byte.begin(), low_byte.begin() + 4)}}}).back(),
              "resync (0): invalid response frame: protocol identifier byte 0x02 is not 0");
}

// What stays buffered before a request goes out, by the bytes left over.
TEST(TcpAnswerMatcher, WhatIsKeptBeforeARequest) {
    struct Case {
        const char* name;
        Bytes received;
        std::size_t kept;
    };
    // One matcher serves all the rows, with transaction 1 as the only one given up on. That is why
    // a piece of good1 is kept and a piece of good2 is not.
    TcpAnswerMatcher matcher;
    matcher.give_up(1);
    // Whole frames count as kept whatever their id: 11 + 9 gives 20. Behind them, a fragment
    // counts only if it may begin a late answer: 11 + 6 gives 17, while garbage after the 11 adds
    // nothing. A single byte does not yet name a transaction, but two can.
    const Case cases[] = {
        {"nothing", {}, 0},
        {"whole frames, of any transaction", joined({good1, frame(9, "03 00")}), 20},
        {"one byte", hex("00"), 0},
        {"the start of a late answer", Bytes(good1.begin(), good1.begin() + 2), 2},
        {"the late answer but its last byte", Bytes(good1.begin(), good1.end() - 1), 10},
        {"a whole frame, then the start of a late answer", joined({good2, Bytes(good1.begin(), good1.begin() + 6)}),
         17},
        {"the start of a frame of a transaction not given up on", Bytes(good2.begin(), good2.begin() + 6), 0},
        {"a late answer's id, then a protocol byte not 0", hex("0001 01"), 0},
        {"a late answer's id, then a length of 256 or more", hex("0001 0000 01"), 0},
        {"a late answer's id, then a length below 2", hex("0001 0000 0001"), 0},
        {"a whole frame, then garbage", joined({good2, hex("0001 00FF")}), 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matcher.kept_before_request(c.received), c.kept);
    }
}

}  // namespace
}  // namespace qv::modbus
