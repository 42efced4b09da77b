// The slave's side of a connection, without the socket: the input's first two bytes are
// the register count of the store, the rest is what a master sent. Frames are taken from
// the stream as the connection task takes them, answered by the request service and
// encoded; every reply must be a frame a master can decode back to the same answer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "check.hpp"
#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/request_codec.hpp"
#include "modbus/codec/tcp_frame.hpp"
#include "modbus/server/slave_service.hpp"

using namespace qv;
using namespace qv::modbus;

namespace {

// What a master reads from the reply: same ids, protocol 0, one whole frame that decodes
// to the function it asked and re-encodes to the same bytes.
void check_reply(std::span<const std::uint8_t> reply, const RequestFrame& request) {
    auto split = split_frame(reply);
    FUZZ_CHECK(std::holds_alternative<RawFrame>(split));
    const RawFrame& raw = std::get<RawFrame>(split);
    FUZZ_CHECK(raw.size == reply.size());
    FUZZ_CHECK(raw.header.transaction_id == request.header.transaction_id);
    FUZZ_CHECK(raw.header.unit_id == request.header.unit_id);
    FUZZ_CHECK(raw.header.protocol_id == 0);

    auto decoded = decode_reply_pdu(raw.pdu);
    FUZZ_CHECK(std::holds_alternative<ReplyPdu>(decoded));
    const ReplyPdu& pdu = std::get<ReplyPdu>(decoded);
    // A request whose code carries the exception bit is refused with that same code.
    FUZZ_CHECK(pdu.function == (request.function & 0x7F));
    const Adu again = tcp_frame({request.header.transaction_id, request.header.unit_id}, reply_pdu(pdu.function, pdu.reply));
    FUZZ_CHECK(std::equal(again.begin(), again.end(), reply.begin(), reply.end()));
}

// A write the service confirmed is in the store.
void check_effect(const Request& request, const Reply& reply, SlaveState& store) {
    if (std::holds_alternative<ExceptionCode>(reply)) return;
    if (auto* w = std::get_if<WriteSingleRegister>(&request)) {
        FUZZ_CHECK(store.read_range(w->address, 1) == std::vector<std::uint16_t>{w->value});
    } else if (auto* m = std::get_if<WriteMultipleRegisters>(&request)) {
        const auto words = m->words.to_vector();
        FUZZ_CHECK(store.read_range(m->start, static_cast<std::uint16_t>(words.size())) == words);
    } else if (auto* r = std::get_if<ReadHoldingRegisters>(&request)) {
        // A read is whole or refused.
        const auto& words = std::get<ReadRegistersResponse>(reply).words;
        FUZZ_CHECK(words.size() == r->quantity);
        const auto stored = store.read_range(r->start, r->quantity);
        FUZZ_CHECK(std::equal(words.begin(), words.end(), stored.begin(), stored.end()));
    } else if (auto* c = std::get_if<WriteSingleCoil>(&request)) {
        FUZZ_CHECK(store.read_range(c->address, 1, Area::Coil) == std::vector<std::uint16_t>{std::uint16_t(c->on)});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto register_count = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    std::span<const std::uint8_t> stream(data + 2, size - 2);

    auto store = std::make_shared<SlaveState>(register_count);
    auto [log_tx, log_rx] = make_queue<SlaveLogEntry>();
    const SlaveService service(store, log_tx);

    std::array<std::uint8_t, max_adu_size> out{};
    for (;;) {
        auto decoded = decode_request_frame(stream, SlaveService::served());
        if (!std::holds_alternative<RequestFrame>(decoded)) break;  // wait for more, or drop the connection
        const RequestFrame& frame = std::get<RequestFrame>(decoded);
        FUZZ_CHECK(frame.size >= mbap_size + 1 && frame.size <= stream.size() && frame.size <= max_adu_size);

        const FrameIds ids{frame.header.transaction_id, frame.header.unit_id};
        std::size_t n = 0;
        if (auto* own = std::get_if<ExceptionCode>(&frame.body)) {
            n = encode_tcp_reply(out, ids, frame.function, *own);
        } else {
            const Request& request = std::get<Request>(frame.body);
            FUZZ_CHECK(function_of(request) == frame.function);
            const Reply reply = service.call(request);
            check_effect(request, reply, *store);
            n = encode_tcp_reply(out, ids, frame.function, reply);
        }
        FUZZ_CHECK(n > mbap_size && n <= max_adu_size);
        check_reply({out.data(), n}, frame);
        stream = stream.subspan(frame.size);
    }
    FUZZ_CHECK(store->size() == register_count);
    return 0;
}
