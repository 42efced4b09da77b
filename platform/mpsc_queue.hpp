#pragma once
// Many-producer, single-consumer queue, unbounded unless made with a limit. Sending never
// waits: a bounded queue that is full drops the item and counts it (the receiver reads
// the count with take_dropped()). The queue closes for the receiver once every sender is
// gone; the receiver then drains what is left and sees the end. When the receiver is
// gone, senders drop their items silently.
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>

#include "platform/asio.hpp"

namespace qv {

namespace detail {
template <typename T>
struct QueueState {
    std::mutex m;
    std::deque<T> items;
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    std::uint64_t dropped = 0;  // items refused by a full queue since the last take_dropped()
    bool senders_gone = false;
    bool receiver_gone = false;
    std::optional<std::pair<asio::any_io_executor, asio::any_completion_handler<void()>>> waiting;

    void wake_locked(std::unique_lock<std::mutex>& lk) {
        if (!waiting) return;
        auto w = std::move(*waiting);
        waiting.reset();
        lk.unlock();
        asio::post(w.first, std::move(w.second));
    }
};

// The last copy of a Sender destroys this token, which closes the queue.
template <typename T>
struct SenderToken {
    std::shared_ptr<QueueState<T>> state;
    explicit SenderToken(std::shared_ptr<QueueState<T>> s) : state(std::move(s)) {}
    ~SenderToken() {
        std::unique_lock lk(state->m);
        state->senders_gone = true;
        state->wake_locked(lk);
    }
};
}  // namespace detail

template <typename T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::SenderToken<T>> t) : token_(std::move(t)) {}

    // Returns false when the receiver is gone (the item is dropped). A full queue drops
    // the item too, counts it, and returns true.
    bool send(T item) const { return push(std::move(item), false); }
    // For a last item that must not be lost (it may pass the limit by one).
    bool send_past_limit(T item) const { return push(std::move(item), true); }

    explicit operator bool() const { return token_ != nullptr; }

private:
    bool push(T item, bool past_limit) const {
        if (!token_) return false;
        auto& st = *token_->state;
        std::unique_lock lk(st.m);
        if (st.receiver_gone) return false;
        if (!past_limit && st.items.size() >= st.limit) {
            ++st.dropped;
            return true;
        }
        st.items.push_back(std::move(item));
        st.wake_locked(lk);
        return true;
    }

    std::shared_ptr<detail::SenderToken<T>> token_;
};

template <typename T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::QueueState<T>> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            close();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    explicit operator bool() const { return state_ != nullptr; }

    // The next item, or nullopt once the queue is closed and empty.
    Task<std::optional<T>> recv() {
        for (;;) {
            {
                std::lock_guard lk(state_->m);
                if (!state_->items.empty()) {
                    T item = std::move(state_->items.front());
                    state_->items.pop_front();
                    co_return item;
                }
                if (state_->senders_gone) co_return std::nullopt;
            }
            // Named, not a temporary of the co_await expression: README "g++ 12 and coroutines".
            auto wait = [st = state_](auto handler) {
                auto ex = asio::get_associated_executor(handler);
                std::unique_lock lk(st->m);
                if (!st->items.empty() || st->senders_gone) {
                    lk.unlock();
                    asio::post(ex, std::move(handler));
                    return;
                }
                st->waiting.emplace(ex, std::move(handler));
            };
            co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(wait), asio::use_awaitable);
        }
    }

    // Everything queued right now, without waiting (may be empty).
    std::deque<T> take_all() {
        std::lock_guard lk(state_->m);
        return std::exchange(state_->items, {});
    }

    // Items a full queue dropped since the last call.
    std::uint64_t take_dropped() {
        std::lock_guard lk(state_->m);
        return std::exchange(state_->dropped, 0);
    }

private:
    void close() {
        if (!state_) return;
        auto st = std::move(state_);
        std::deque<T> dropped;
        {
            std::lock_guard lk(st->m);
            st->receiver_gone = true;
            dropped.swap(st->items);
        }
    }

    std::shared_ptr<detail::QueueState<T>> state_;
};

// `limit`: the most items it holds at once.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_queue(std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    auto st = std::make_shared<detail::QueueState<T>>();
    st->limit = limit;
    return {Sender<T>(std::make_shared<detail::SenderToken<T>>(st)), Receiver<T>(st)};
}

}  // namespace qv
