#pragma once
// A single-value broadcast cell: one sending side sets the value, one receiving side
// reads it and waits for the next change. The wait fails once the sender is gone.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>

#include "platform/asio.hpp"

namespace qv {

namespace detail {
template <typename T>
struct WatchState {
    std::mutex m;
    T value;
    std::uint64_t version = 0;
    bool sender_gone = false;
    bool receiver_gone = false;
    std::optional<std::pair<asio::any_io_executor, asio::any_completion_handler<void()>>> waiting;

    explicit WatchState(T v) : value(std::move(v)) {}

    void wake_locked(std::unique_lock<std::mutex>& lk) {
        if (!waiting) return;
        auto w = std::move(*waiting);
        waiting.reset();
        lk.unlock();
        asio::post(w.first, std::move(w.second));
    }
};
}  // namespace detail

template <typename T>
class WatchSender {
public:
    WatchSender() = default;
    explicit WatchSender(std::shared_ptr<detail::WatchState<T>> s) : state_(std::move(s)) {}
    WatchSender(WatchSender&&) noexcept = default;
    WatchSender& operator=(WatchSender&& o) noexcept {
        if (this != &o) {
            release();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~WatchSender() { release(); }

    explicit operator bool() const { return state_ != nullptr; }

    // False when the receiving side is gone (nothing is stored then).
    bool receiver_alive() const {
        if (!state_) return false;
        std::lock_guard lk(state_->m);
        return !state_->receiver_gone;
    }

    void set(T v) {
        if (!state_) return;
        std::unique_lock lk(state_->m);
        state_->value = std::move(v);
        ++state_->version;
        state_->wake_locked(lk);
    }

private:
    void release() {
        if (!state_) return;
        auto st = std::move(state_);
        std::unique_lock lk(st->m);
        st->sender_gone = true;
        st->wake_locked(lk);
    }

    std::shared_ptr<detail::WatchState<T>> state_;
};

template <typename T>
class WatchReceiver {
public:
    WatchReceiver() = default;
    explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> s) : state_(std::move(s)) {}
    WatchReceiver(WatchReceiver&&) noexcept = default;
    WatchReceiver& operator=(WatchReceiver&&) noexcept = default;
    ~WatchReceiver() {
        if (!state_) return;
        std::lock_guard lk(state_->m);
        state_->receiver_gone = true;
    }

    T get() {
        std::lock_guard lk(state_->m);
        seen_ = state_->version;
        return state_->value;
    }

    // Waits until the value changes after the last get(); false when the sender is gone.
    Task<bool> changed() {
        for (;;) {
            {
                std::lock_guard lk(state_->m);
                if (state_->version != seen_) co_return true;
                if (state_->sender_gone) co_return false;
            }
            // Named, not a temporary of the co_await expression: README "g++ 12 and coroutines".
            auto wait = [st = state_, seen = seen_](auto handler) {
                auto ex = asio::get_associated_executor(handler);
                std::unique_lock lk(st->m);
                if (st->version != seen || st->sender_gone) {
                    lk.unlock();
                    asio::post(ex, std::move(handler));
                    return;
                }
                st->waiting.emplace(ex, std::move(handler));
            };
            co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(wait), asio::use_awaitable);
        }
    }

private:
    std::shared_ptr<detail::WatchState<T>> state_;
    std::uint64_t seen_ = 0;
};

template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> make_watch(T initial) {
    auto st = std::make_shared<detail::WatchState<T>>(std::move(initial));
    return {WatchSender<T>(st), WatchReceiver<T>(st)};
}

}  // namespace qv
