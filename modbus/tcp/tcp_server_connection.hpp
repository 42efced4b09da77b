#pragma once
// A slave's side of one accepted Modbus TCP connection.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include <boost/asio/ssl/stream.hpp>

#include "modbus/codec/pdu.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

// What the codec made of a request's PDU: the request, or the exception it answers itself
// (a function not served, a quantity out of range).
using RequestBody = std::variant<Request, ExceptionCode>;

// Answers one decoded request to a unit, at once: a response PDU for the request's
// function code, or an exception code; nothing when no unit of that id is served here,
// which is answered with exception 0B (gateway target device failed to respond). Views
// inside the request are valid only during the call.
using RequestHandler = std::function<std::optional<Reply>(std::uint8_t unit_id, const RequestBody&)>;

// A handler that answers every unit id with `answer` (and the codec's own exceptions as
// they are).
RequestHandler every_unit(std::function<Reply(const Request&)> answer);

// A reply that cannot leave for this long (the master reads none of its answers, and
// the socket's buffers are full) ends the connection: the master gave up on it long ago.
inline constexpr std::chrono::seconds reply_time_limit{5};

// What a connection answers: the functions its handler serves (others get
// IllegalFunction from the codec).
struct ConnectionRules {
    ServedFunctions served = ServedFunctions::all();
};

// Serves requests until the connection ends. Frames are read buffered, so several in one
// segment are all answered (their replies leave together, up to 64 frames a turn of the
// serving loop, then the loop's other connections go first); each reply carries its
// request's transaction and unit ids. Requests whose quantity is out of range are
// answered with IllegalDataValue without reaching the handler.
// Ends with success when the peer closes between frames. Ends with the error text when
// a frame cannot be decoded (nothing is sent for it), the peer closes inside a frame,
// reading or writing fails, or a reply waits longer than reply_time_limit.
Task<Result<void>> serve_connection(asio::ip::tcp::socket socket, RequestHandler handler, ConnectionRules rules = {});
// The same on a socket the caller keeps alive until the task ends; closing it (on its
// executor) ends the connection.
Task<Result<void>> serve_connection_on(asio::ip::tcp::socket& socket, RequestHandler handler, ConnectionRules rules);

// The same over a Modbus/TCP Security connection whose handshake is done: the frames
// are the same, inside TLS records.
using TlsServerStream = asio::ssl::stream<asio::ip::tcp::socket&>;
Task<Result<void>> serve_connection_on(TlsServerStream& stream, RequestHandler handler, ConnectionRules rules);

}  // namespace qv::modbus
