#pragma once
// One Modbus TCP connection of a scan: a request goes out in one write and its answer is
// the frame with the request's transaction id; frames of other ids (late answers to
// requests given up on) are dropped. Every wait keeps the deadline it is given and looks
// at the run's stop flag while it waits.
#include <cstdint>
#include <string>
#include <vector>

#include "app/scan/scan_stop.hpp"
#include "modbus/codec/pdu.hpp"
#include "platform/asio.hpp"
#include "platform/deadline.hpp"

namespace qv::scan {

struct Exchange {
    enum class Kind {
        reply,       // pdu holds the answer's PDU
        timeout,     // nothing came by the deadline
        closed,      // the peer closed or reset the connection before any answer byte
        not_modbus,  // bytes came that are not a Modbus TCP frame
        stopped,     // the run was cancelled
    };
    Kind kind = Kind::timeout;
    std::vector<std::uint8_t> pdu;
};

class ScanConnection {
public:
    explicit ScanConnection(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

    // Made first and awaited by name (README "g++ 12 and coroutines"). `stop` may be null.
    Task<Exchange> transact(std::uint8_t unit, modbus::Pdu pdu, Deadline deadline, const StopFlag* stop);

    bool is_open() const { return socket_.is_open(); }
    void close();

private:
    asio::ip::tcp::socket socket_;
    std::vector<std::uint8_t> received_;
    std::uint16_t next_transaction_ = 1;
};

}  // namespace qv::scan
