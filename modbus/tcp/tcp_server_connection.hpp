#pragma once
// A slave's side of one accepted Modbus TCP connection.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <boost/asio/ssl/stream.hpp>

#include "modbus/codec/pdu.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

// Answers one decoded request, at once: a response PDU for the request's function code,
// or an exception code. Views inside the request are valid only during the call.
using RequestHandler = std::function<Reply(const Request&)>;

// A reply that cannot leave for this long (the master reads none of its answers, and
// the socket's buffers are full) ends the connection: the master gave up on it long ago.
inline constexpr std::chrono::seconds reply_time_limit{5};

// What a connection answers: the functions its handler serves (others get
// IllegalFunction without reaching it), and the one unit id it answers, if not every one.
// A frame for another unit is dropped; the connection goes on.
struct ConnectionRules {
    ServedFunctions served = ServedFunctions::all();
    std::optional<std::uint8_t> only_unit;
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
