#include "modbus/tcp/open_connections.hpp"

#include <set>

namespace qv::modbus {

struct OpenConnections::State {
    std::mutex m;
    std::map<std::uint64_t, asio::ip::tcp::socket*> sockets;
    std::uint64_t next_id = 0;
    bool closed = false;
    std::set<std::uint64_t> closed_open;  // by close_open(), until their entries go
};

OpenConnections::OpenConnections() : state_(std::make_shared<State>()) {}

OpenConnections::Entry::~Entry() {
    if (!state_) return;  // moved from
    std::lock_guard lk(state_->m);
    state_->sockets.erase(id_);
    state_->closed_open.erase(id_);
}

OpenConnections::Entry OpenConnections::add(asio::ip::tcp::socket& socket) {
    std::lock_guard lk(state_->m);
    const std::uint64_t id = state_->next_id++;
    if (state_->closed) {
        boost::system::error_code ignored;
        socket.close(ignored);
    } else {
        state_->sockets.emplace(id, &socket);
    }
    return Entry(state_, id);
}

void OpenConnections::close_all() {
    std::lock_guard lk(state_->m);
    state_->closed = true;
    close_each();
}

void OpenConnections::close_open() {
    std::lock_guard lk(state_->m);
    for (const auto& [id, socket] : state_->sockets) state_->closed_open.insert(id);
    close_each();
}

void OpenConnections::close_each() {
    for (const auto& [id, socket] : state_->sockets) {
        // The socket may be gone by the time its loop runs this: its entry says whether it
        // is still there. Both run on that loop's one thread, so it cannot go meanwhile.
        asio::post(socket->get_executor(), [state = state_, id = id] {
            std::lock_guard inner(state->m);
            auto found = state->sockets.find(id);
            if (found == state->sockets.end()) return;
            boost::system::error_code ignored;
            found->second->close(ignored);
        });
    }
}

bool OpenConnections::empty() const {
    std::lock_guard lk(state_->m);
    return state_->sockets.empty();
}

bool OpenConnections::closed(const Entry& entry) const {
    std::lock_guard lk(state_->m);
    return state_->closed || state_->closed_open.contains(entry.id_);
}

bool OpenConnections::closed() const {
    std::lock_guard lk(state_->m);
    return state_->closed;
}

}  // namespace qv::modbus
