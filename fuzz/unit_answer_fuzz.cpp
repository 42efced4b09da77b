// The scan's questions to one unit, given what a device sends: the read at offset 0,
// then the 43/14 walk and function 17. The input's first byte holds the unit id asked
// (its bits 0-6, plus 1) and whether the device closes once it has said everything (bit
// 7; else it stays silent, and each question waits out its short time-out); the rest is
// the device's byte stream, in the socket before the first question is sent (the scan
// numbers its transactions from 1, so the seeds' frames say which question they answer).
// Everything ends, what the scan tells the user is never empty, an identity it reports
// is text the device sent, and a register answer is one the device did send.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/scan/scan_connection.hpp"
#include "app/scan/unit_answer.hpp"
#include "check.hpp"
#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/tcp_frame.hpp"

using namespace qv;
using namespace qv::scan;
using namespace std::chrono_literals;

namespace {

constexpr auto kTimeout = 2ms;
// The most a socket pair takes without a reader; a longer input is cut there.
constexpr std::size_t kMaxStream = 64 * 1024;

bool sent(std::string_view stream, const std::string& text) { return stream.find(text) != std::string_view::npos; }

// A frame of transaction 1 for `unit` in the stream that decodes as a register read.
bool stream_has_read(std::span<const std::uint8_t> bytes, std::uint8_t unit) {
    for (;;) {
        auto split = modbus::split_frame(bytes);
        const auto* frame = std::get_if<modbus::RawFrame>(&split);
        if (!frame) return false;
        if (frame->header.transaction_id == 1 && frame->header.unit_id == unit && frame->header.protocol_id == 0) {
            auto decoded = modbus::decode_reply_pdu(frame->pdu);
            const auto* reply = std::get_if<modbus::ReplyPdu>(&decoded);
            return reply && std::holds_alternative<modbus::ReadRegistersResponse>(reply->reply);
        }
        bytes = bytes.subspan(frame->size);
    }
}

// The scan's order: the read, then the identification of what answered as a device.
// A false -Wmismatched-new-delete on Asio's coroutine frames: README "g++ 12 and coroutines".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<void> ask_and_identify(ScanConnection& connection, std::uint8_t unit, UnitAnswer& answer, bool& done) {
    auto asking = ask_unit(connection, unit, kTimeout, nullptr);
    answer = co_await std::move(asking);
    if (answer.is_device() && connection.is_open()) {
        auto naming = identify_unit(connection, unit, kTimeout, nullptr);
        answer.identity = co_await std::move(naming);
    }
    done = true;
}
#pragma GCC diagnostic pop

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t unit = static_cast<std::uint8_t>((data[0] & 0x7F) + 1);
    const bool closes = (data[0] & 0x80) != 0;
    std::span<const std::uint8_t> stream(data + 1, std::min(size - 1, kMaxStream));
    const std::string_view text(reinterpret_cast<const char*>(stream.data()), stream.size());

    int pair[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
    const int device = pair[1];
    int buffer = static_cast<int>(2 * kMaxStream);
    ::setsockopt(device, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    std::size_t written = 0;
    while (written < stream.size()) {
        const auto n = ::send(device, stream.data() + written, stream.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    if (closes) ::shutdown(device, SHUT_WR);

    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.assign(asio::ip::tcp::v4(), pair[0]);
    ScanConnection connection(std::move(socket));
    UnitAnswer answer;
    bool done = false;
    asio::co_spawn(io, ask_and_identify(connection, unit, answer, done), asio::detached);
    io.run();
    ::close(device);
    FUZZ_CHECK(done);

    if (answer.kind == UnitAnswer::Kind::registers) FUZZ_CHECK(stream_has_read(stream.first(written), unit));
    if (answer.kind == UnitAnswer::Kind::gateway) FUZZ_CHECK(answer.code == 0x0A || answer.code == 0x0B);
    if (answer.kind == UnitAnswer::Kind::exception) FUZZ_CHECK(answer.code != 0x0A && answer.code != 0x0B);
    FUZZ_CHECK(answer.kind != UnitAnswer::Kind::stopped);
    if (answer.identity) {
        const Identity& id = *answer.identity;
        for (const std::string* field : {&id.vendor, &id.product_code, &id.revision})
            FUZZ_CHECK(sent(text, *field));
        FUZZ_CHECK(!id.vendor.empty() || !id.product_code.empty() || !id.revision.empty() || !id.server_id.empty());
        FUZZ_CHECK(id.server_id.size() <= written);
    }
    FUZZ_CHECK(!describe(answer, unit, kTimeout).empty());
    FUZZ_CHECK(std::string_view(kind_text(answer.kind)) != "");
    // A device's names need not be UTF-8: the host and the window write them as the
    // replacement character, as every reply line is written.
    (void)identity_json(answer.identity).dump(-1, ' ', false, Json::error_handler_t::replace);
    return 0;
}
