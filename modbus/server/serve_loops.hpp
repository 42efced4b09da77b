#pragma once
// Event loops for the slave's master connections: a few threads, each running its own
// single-threaded io_context. A connection stays on one loop for its whole life, so the
// readiness of its socket, the request, the reply and the next read all happen on one
// thread, with no hand-off between threads per request (which costs more than serving
// the request on a multi-threaded run time).
//
// A connection stays where it was placed (take_seat); loops fill in order.
//
// The owner (the application state) holds the loops for as long as a slave may serve,
// and each running server holds them too: a server closes its connections when it ends,
// and they end on their loops. stop() ends every loop and joins its thread; the
// destructor stops them as well, and what was still waiting on a loop is discarded with it.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/system/error_code.hpp>

#include "platform/asio.hpp"

namespace qv::modbus {

class ServeLoops {
public:
    ServeLoops();  // no loop runs yet: start() makes them
    ServeLoops(const ServeLoops&) = delete;
    ServeLoops& operator=(const ServeLoops&) = delete;
    ~ServeLoops();

    // Makes the loops and starts their threads, unless they run already. Each loop holds
    // two descriptors; when the process has too few left this fails with the system's
    // error, nothing runs, and a later call tries again. Fails with operation_aborted
    // after stop().
    boost::system::error_code start();
    // Ends every loop: what they run stops at its next turn and their threads are joined.
    // From any thread but a loop's own; again does nothing.
    void stop();

    // A connection's place on a loop, held for as long as the connection lives; the
    // place is given back when the seat is destroyed.
    class Seat {
    public:
        Seat(Seat&& other) noexcept : executor_(std::move(other.executor_)), count_(std::exchange(other.count_, nullptr)) {}
        Seat& operator=(Seat&&) = delete;
        ~Seat() {
            if (count_) count_->fetch_sub(1, std::memory_order_relaxed);
        }
        const asio::any_io_executor& executor() const { return executor_; }

    private:
        friend class ServeLoops;
        Seat(asio::any_io_executor executor, std::atomic<unsigned>* count) : executor_(std::move(executor)), count_(count) {}
        asio::any_io_executor executor_;
        std::atomic<unsigned>* count_;
    };

    // The seat for the next connection, once start() succeeded: the first loop, in order,
    // with room for it.
    //
    // A loop that serves one connection sleeps between its requests, and every request
    // then wakes a thread (a context switch, often on another core); a master polling many
    // connections from one event loop paid that per request and got about two thirds of
    // a single-threaded server's rate. A loop of several connections mostly finds the next
    // request waiting as it finishes one. So the first two loops take a few connections
    // each (two busy masters get two cores), the others many, and a crowd of busy masters
    // still spreads over several cores. Only when every loop is full does a connection go
    // to the loop with the fewest.
    static constexpr unsigned first_loops = 2;
    static constexpr unsigned seats_in_first_loops = 4;
    static constexpr unsigned seats_in_other_loops = 16;
    Seat take_seat();
    std::size_t loop_count() const;

private:
    struct Loop;
    mutable std::mutex mutex_;  // guards the lists; take_seat also places under it
    std::vector<std::unique_ptr<Loop>> loops_;
    std::vector<std::thread> threads_;
    bool stopped_ = false;
};

}  // namespace qv::modbus
