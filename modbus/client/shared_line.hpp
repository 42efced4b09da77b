#pragma once
// One transport several master sessions use in turn: the TCP connection to a gateway
// (several units behind one host and port), or a serial line with several units on it.
// Each session holds a link of its own (attach()) bound to its unit; its requests wait
// for the line's turn, so the line carries one request at a time. A request's time-out
// runs from when it has the line, so a unit that does not answer costs its own time-out
// and delays the others by no more than that. The serial link keeps the line's silent
// interval between frames and reads away a late answer before the next request
// (rtu_client_session.hpp), whoever sent it.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "modbus/client/modbus_client.hpp"
#include "modbus/link/register_link.hpp"
#include "platform/async_mutex.hpp"

namespace qv::modbus {

class SharedLine : public std::enable_shared_from_this<SharedLine> {
public:
    // `open` opens the transport on `strand`, which every exchange on it runs on.
    SharedLine(asio::any_io_executor strand, LinkOpener open);
    ~SharedLine();

    // A link for one session, bound to `unit`; opens the transport first when it is not
    // open (at the first attach, and after it failed). Closing that link ends only that
    // session's use of the line; the transport closes with the line's last link.
    Task<Result<std::unique_ptr<RegisterLink>>> attach(std::uint8_t unit);

    // How many transports the line opened so far (for tests and the bench).
    std::size_t opened() const { return opened_; }

private:
    class Link;
    Task<ClientOutcome<ReplyPdu>> exchange(std::uint8_t unit, Pdu request, std::chrono::nanoseconds allowed,
                                           WireExchange& wire);
    Task<Result<void>> open_here();
    void close_unused();

    asio::any_io_executor strand_;
    LinkOpener open_;
    AsyncMutex turn_;  // held for one exchange, or while the transport opens
    // On the strand, under turn_: the open transport, none before the first attach or
    // after it failed.
    std::unique_ptr<RegisterLink> transport_;
    std::string medium_ = "tcp";
    std::size_t opened_ = 0;
    bool exchanging_ = false;  // on the strand: a request is on the transport
    std::atomic<int> users_{0};  // links not yet closed
};

// The lines in use by key (a TCP peer's "host:port", or a serial port with its settings):
// a session opened to a key that is in use joins that line.
class LinePool {
public:
    // The line in use under `key`, or a new one made by `make` and kept (weakly) under it.
    std::shared_ptr<SharedLine> line(const std::string& key,
                                     const std::function<std::shared_ptr<SharedLine>()>& make);

private:
    std::mutex m_;
    std::map<std::string, std::weak_ptr<SharedLine>> lines_;
};

}  // namespace qv::modbus
