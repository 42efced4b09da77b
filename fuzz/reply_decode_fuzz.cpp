// The master's side of a connection, without the socket: the input is what a device
// sent. Frames are split off by their length field and their PDUs decoded as replies;
// the register words of a read then go through the value codec for every type and word
// order, as tag values do, the 64-bit integers also through the decimal text the page
// gets and sends back. The input is also decoded as one bare PDU, and as the replies
// to functions 43/14 and 17 a scan asks, and to the other functions a master may ask.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "check.hpp"
#include "modbus/client/traffic_text.hpp"
#include "modbus/codec/function_replies.hpp"
#include "modbus/codec/identification.hpp"
#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/tcp_frame.hpp"
#include "modbus/types/json_forms.hpp"
#include "modbus/types/value_codec.hpp"
#include "platform/json/read.hpp"

using namespace qv::modbus;

namespace {

constexpr RegisterType types[] = {RegisterType::Int16, RegisterType::Uint16, RegisterType::Int32,
                                  RegisterType::Float32, RegisterType::Float64, RegisterType::Uint32};
constexpr Endianness orders[] = {Endianness::Big, Endianness::Little, Endianness::Swapped, Endianness::LittleSwapped};

// Every value read from a device writes back as the same registers (float32 not-a-number
// excepted: widening to double may quiet it). A run too short for the type reads as NaN.
void check_values(std::span<const std::uint16_t> words) {
    for (std::size_t at = 0; at <= words.size(); ++at) {
        const auto run = words.subspan(at);
        for (RegisterType type : types) {
            for (Endianness order : orders) {
                const double v = parse_register(run, type, order);
                if (run.size() < register_count(type)) {
                    FUZZ_CHECK(std::isnan(v));
                    continue;
                }
                if (type == RegisterType::Float32 && std::isnan(v)) continue;
                const auto back = value_to_words(type, order, v);
                FUZZ_CHECK(back.size() == register_count(type));
                FUZZ_CHECK(std::equal(back.begin(), back.end(), run.begin()));
            }
        }
    }
    // A 64-bit integer at scale 1 reads as its text and writes back from that text exactly.
    for (std::size_t at = 0; at + 4 <= words.size(); ++at) {
        const auto run = words.subspan(at, 4);
        for (RegisterType type : {RegisterType::Int64, RegisterType::Uint64}) {
            for (Endianness order : orders) {
                const ModbusValue v = decode_value(run, type, order, 1.0);
                FUZZ_CHECK(v.index() == (type == RegisterType::Int64 ? 5u : 6u));
                // {"Int64": "<digits>"}: the text alone is what a write sends back.
                const auto form = to_json(v);
                FUZZ_CHECK(form.size() == 1 && form.begin()->is_string());
                auto again = qv::json::read_text<ModbusValue>(form.begin()->dump());
                FUZZ_CHECK(again);
                const auto back = value_to_words(type, order, *again);
                FUZZ_CHECK(std::equal(back.begin(), back.end(), run.begin(), run.end()));
            }
        }
    }
    const std::string text = register_list_text(words);
    FUZZ_CHECK(text.size() == (words.empty() ? 2 : 10 * words.size()));
}

// A decoded reply encodes back to the PDU it came from, and read words get checked.
void check_pdu(std::span<const std::uint8_t> pdu) {
    auto decoded = decode_reply_pdu(pdu);
    if (!std::holds_alternative<ReplyPdu>(decoded)) return;
    const ReplyPdu& r = std::get<ReplyPdu>(decoded);
    FUZZ_CHECK((r.function & fc::exception_bit) == 0);
    const Pdu again = reply_pdu(r.function, r.reply);
    FUZZ_CHECK(std::equal(pdu.begin(), pdu.end(), again.begin(), again.end()));
    if (auto* read = std::get_if<ReadRegistersResponse>(&r.reply)) {
        FUZZ_CHECK(read->words.size() <= max_read_quantity);
        check_values({read->words.data(), read->words.size()});
    }
}

// A decoded identification lays its fields and objects out as exactly the PDU's bytes; a
// server id report holds the bytes its count names, and its text is no longer than they.
void check_identification(std::span<const std::uint8_t> pdu) {
    auto id = decode_device_identification(pdu);
    if (auto* found = std::get_if<DeviceIdentification>(&id)) {
        std::vector<std::uint8_t> again{fc::encapsulated_interface, mei_read_device_identification, found->read_code,
                                        found->conformity, static_cast<std::uint8_t>(found->more_follows ? 0xFF : 0x00),
                                        found->next_object, static_cast<std::uint8_t>(found->objects.size())};
        for (const auto& object : found->objects) {
            FUZZ_CHECK(object.value.size() <= 255);
            again.push_back(object.id);
            again.push_back(static_cast<std::uint8_t>(object.value.size()));
            again.insert(again.end(), object.value.begin(), object.value.end());
        }
        FUZZ_CHECK(std::equal(pdu.begin(), pdu.end(), again.begin(), again.end()));
    }
    auto report = decode_server_id_report(pdu);
    if (auto* found = std::get_if<ServerIdReport>(&report)) {
        FUZZ_CHECK(found->data.size() + 2 == pdu.size() && found->data.size() == pdu[1]);
        FUZZ_CHECK(server_id_text(*found).size() <= found->data.size());
    }
}

// The other functions' replies hold no more than their bytes say, and what they hold
// accounts for every byte.
void check_functions(std::span<const std::uint8_t> pdu) {
    const auto diag = decode_diagnostics(pdu);
    if (auto* d = std::get_if<DiagnosticsAnswer>(&diag)) FUZZ_CHECK(d->data.size() + 3 == pdu.size());
    const auto log = decode_comm_event_log(pdu);
    if (auto* l = std::get_if<CommEventLog>(&log)) FUZZ_CHECK(l->events.size() + 8 == pdu.size());
    const auto files = decode_read_file_record(pdu);
    if (auto* groups = std::get_if<std::vector<std::vector<std::uint16_t>>>(&files)) {
        std::size_t bytes = 2;
        for (const auto& g : *groups) bytes += 2 + 2 * g.size();
        FUZZ_CHECK(bytes == pdu.size());
    }
    const auto rw = decode_read_write_registers(pdu);
    if (auto* words = std::get_if<std::vector<std::uint16_t>>(&rw)) FUZZ_CHECK(2 + 2 * words->size() == pdu.size());
    const auto fifo = decode_fifo_queue(pdu);
    if (auto* words = std::get_if<std::vector<std::uint16_t>>(&fifo))
        FUZZ_CHECK(words->size() <= 31 && 5 + 2 * words->size() == pdu.size());
    FUZZ_CHECK(!std::holds_alternative<ExceptionStatus>(decode_exception_status(pdu)) || pdu.size() == 2);
    FUZZ_CHECK(!std::holds_alternative<CommEventCounter>(decode_comm_event_counter(pdu)) || pdu.size() == 5);
    // Compared with itself, an echo is always the request.
    const auto echo = decode_echo(pdu, pdu);
    if (auto* same = std::get_if<bool>(&echo)) FUZZ_CHECK(*same);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    check_pdu(bytes);
    check_identification(bytes);
    check_functions(bytes);
    for (;;) {
        auto split = split_frame(bytes);
        if (!std::holds_alternative<RawFrame>(split)) break;
        const RawFrame& frame = std::get<RawFrame>(split);
        FUZZ_CHECK(frame.size >= mbap_size + 1 && frame.size <= bytes.size() && frame.size <= max_adu_size);
        FUZZ_CHECK(frame.pdu.size() + mbap_size == frame.size && frame.pdu.data() == bytes.data() + mbap_size);
        FUZZ_CHECK(frame.header == read_mbap(bytes));
        check_pdu(frame.pdu);
        check_identification(frame.pdu);
        bytes = bytes.subspan(frame.size);
    }
    return 0;
}
