#include "modbus/tcp/tcp_server_connection.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "modbus/codec/tcp_frame.hpp"
#include "modbus/link/io_error.hpp"
#include "platform/deadline.hpp"

namespace qv::modbus {

namespace {

// Both buffers live in the coroutine frame, allocated once per connection. The input
// holds many small requests or at least one frame of the largest size; the output holds
// the replies to a whole input buffer of reads in most mixes, and is flushed early when
// it cannot take another reply of the largest size.
constexpr std::size_t input_capacity = 4096;
constexpr std::size_t output_capacity = 16384;
static_assert(input_capacity >= max_adu_size && output_capacity >= max_adu_size);

// A connection shares its loop with others (serve_loops.hpp): after this many
// frames it lets them have their turn, so a master that pipelines a full buffer of
// requests holds the others up by at most this many answers.
constexpr int frames_per_turn = 64;

asio::ip::tcp::socket& lowest(asio::ip::tcp::socket& socket) { return socket; }
asio::ip::tcp::socket& lowest(TlsServerStream& stream) { return stream.next_layer(); }

Task<std::optional<std::string>> send_replies(asio::ip::tcp::socket& socket, const std::uint8_t* data, std::size_t size) {
    boost::system::error_code ec;
    std::size_t sent = socket.write_some(asio::buffer(data, size), ec);
    if (ec == asio::error::would_block) {
        sent = 0;
    } else if (ec) {
        co_return io_error_text(ec);
    }
    if (sent < size) {
        auto writing = before(std::chrono::steady_clock::now() + reply_time_limit,
                              asio::async_write(socket, asio::buffer(data + sent, size - sent), use_tuple));
        auto rest = co_await std::move(writing);
        if (!rest) co_return fmt::format("Master took no reply for {} s", reply_time_limit.count());
        if (auto [wec, n] = *rest; wec) co_return io_error_text(wec);
    }
    co_return std::nullopt;
}

// A TLS record cannot be written part way without the engine's help, so replies always
// go through the stream's asynchronous write.
Task<std::optional<std::string>> send_replies(TlsServerStream& stream, const std::uint8_t* data, std::size_t size) {
    auto writing = before(std::chrono::steady_clock::now() + reply_time_limit,
                          asio::async_write(stream, asio::buffer(data, size), use_tuple));
    auto sent = co_await std::move(writing);
    if (!sent) co_return fmt::format("Master took no reply for {} s", reply_time_limit.count());
    if (auto [ec, n] = *sent; ec) co_return io_error_text(ec);
    co_return std::nullopt;
}

}  // namespace

RequestHandler every_unit(std::function<Reply(const Request&)> answer) {
    return [answer = std::move(answer)](std::uint8_t, const RequestBody& body) -> std::optional<Reply> {
        if (const auto* own = std::get_if<ExceptionCode>(&body)) return Reply{*own};
        return answer(std::get<Request>(body));
    };
}

// A false -Wmismatched-new-delete on Asio's coroutine frames: README "g++ 12 and coroutines".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<Result<void>> serve_connection(asio::ip::tcp::socket socket, RequestHandler handler, ConnectionRules rules) {
    // Named, not a temporary of the co_await expression: README "g++ 12 and coroutines".
    auto serving = serve_connection_on(socket, std::move(handler), rules);
    co_return co_await std::move(serving);
}

namespace {

template <typename Stream>
Task<Result<void>> serve_stream(Stream& stream, RequestHandler handler, ConnectionRules rules) {
    auto& socket = lowest(stream);
    // Replies are written whole; Nagle would hold back the second of two pipelined ones.
    boost::system::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);

    std::array<std::uint8_t, input_capacity> in;
    std::array<std::uint8_t, output_capacity> out;
    std::size_t in_size = 0, out_size = 0;

    // Replies nearly always fit the socket's buffer and leave at once. When it is full the
    // master is not taking them: this connection waits for it, reading nothing meanwhile
    // (so what is held stays bounded), and gives up after the reply time limit.
    socket.non_blocking(true, ignored);
    auto flush = [&]() -> Task<std::optional<std::string>> {
        // Named, not a temporary of the co_await expression: README "g++ 12 and coroutines".
        auto sending = send_replies(stream, out.data(), out_size);
        auto failed = co_await std::move(sending);
        if (!failed) out_size = 0;
        co_return failed;
    };

    try {
        bool frames_left = false;  // the last turn stopped at frames_per_turn
        for (;;) {
            if (!frames_left) {
                auto [rec, n] = co_await stream.async_read_some(
                    asio::buffer(in.data() + in_size, in.size() - in_size), use_tuple);
                in_size += n;
                if (rec && n == 0) {
                    // A master that closes without TLS's close_notify has still ended cleanly.
                    const bool clean_end = rec == asio::error::eof || rec == asio::ssl::error::stream_truncated;
                    if (!clean_end) co_return Err{io_error_text(rec)};
                    if (in_size == 0) co_return Result<void>{};
                    co_return Err{
                        fmt::format("Connection closed in the middle of a frame ({} bytes received)", in_size)};
                }
            }
            frames_left = false;

            std::size_t pos = 0;
            std::optional<std::string> bad_frame;
            for (int frames = 0;; ++frames) {
                if (frames == frames_per_turn) {
                    frames_left = true;
                    break;
                }
                auto decoded = decode_request_frame({in.data() + pos, in_size - pos}, rules.served);
                if (std::holds_alternative<NeedMore>(decoded)) break;
                if (auto* u = std::get_if<Undecodable>(&decoded)) {
                    bad_frame = "Invalid request frame: " + u->reason;
                    break;
                }
                auto& frame = std::get<RequestFrame>(decoded);
                if (output_capacity - out_size < max_adu_size) {
                    auto failed = co_await flush();
                    if (failed) co_return Err{std::move(*failed)};
                }
                const FrameIds ids{frame.header.transaction_id, frame.header.unit_id};
                const auto reply = handler(frame.header.unit_id, frame.body);
                out_size += encode_tcp_reply({out.data() + out_size, output_capacity - out_size}, ids, frame.function,
                                             reply ? *reply : Reply{ExceptionCode::GatewayTargetDevice});
                pos += frame.size;
            }

            // Replies to the good frames before a bad one still go out; nothing for the bad one.
            if (out_size > 0) {
                auto failed = co_await flush();
                if (failed) co_return Err{std::move(*failed)};
            }
            if (bad_frame) co_return Err{std::move(*bad_frame)};
            std::memmove(in.data(), in.data() + pos, in_size - pos);
            in_size -= pos;
            if (frames_left) {
                // Named, not a temporary of the co_await expression: README "g++ 12 and coroutines".
                auto turn = asio::post(socket.get_executor(), asio::use_awaitable);
                co_await std::move(turn);
            }
        }
    } catch (const std::exception& e) {
        // A throwing handler or an allocation failure ends this connection, not the server.
        co_return Err{fmt::format("Connection task failed: {}", e.what())};
    }
}

}  // namespace

Task<Result<void>> serve_connection_on(asio::ip::tcp::socket& socket, RequestHandler handler, ConnectionRules rules) {
    auto serving = serve_stream(socket, std::move(handler), rules);
    co_return co_await std::move(serving);
}

Task<Result<void>> serve_connection_on(TlsServerStream& stream, RequestHandler handler, ConnectionRules rules) {
    auto serving = serve_stream(stream, std::move(handler), rules);
    co_return co_await std::move(serving);
}

#pragma GCC diagnostic pop

}  // namespace qv::modbus
