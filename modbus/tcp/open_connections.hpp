#pragma once
// The masters one TCP slave accepted, so that stopping the slave closes them: a stopped
// slave serves no one from the tables it discarded. Connections live on the serving
// loops, so each is closed on its own loop's thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/asio.hpp"

namespace qv::modbus {

class OpenConnections {
    struct State;

public:
    OpenConnections();

    // Keeps a connection's socket within reach of close_all() while it lives.
    class Entry {
    public:
        Entry(Entry&& other) noexcept = default;
        Entry& operator=(Entry&&) = delete;
        ~Entry();

    private:
        friend class OpenConnections;
        Entry(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        std::shared_ptr<State> state_;
        std::uint64_t id_;
    };

    // Called on the socket's executor, which the connection keeps to the end. A socket
    // added after close_all() is closed at once.
    Entry add(asio::ip::tcp::socket& socket);
    // From any thread: every connection added is closed, and every later one.
    void close_all();
    // From any thread: the connections open now are closed; later ones are kept.
    void close_open();
    // No connection is left (each ends soon after close_all closed its socket).
    bool empty() const;
    // close_all() was called: a connection that ends now was ended by it.
    bool closed() const;
    // That, or close_open() closed this connection: its end is no error.
    bool closed(const Entry& entry) const;

private:
    void close_each();  // under the state's lock
    std::shared_ptr<State> state_;
};

}  // namespace qv::modbus
