#pragma once
// An exclusive lock that a coroutine may hold across network waits. Waiters are
// suspended, not blocking a worker thread, and receive the lock first come, first served.
#include <deque>
#include <mutex>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>

#include "platform/asio.hpp"

namespace qv {

class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* m) : m_(m) {}
        Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
        Guard& operator=(Guard&& o) noexcept {
            if (this != &o) {
                unlock();
                m_ = std::exchange(o.m_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        void unlock() {
            if (m_) std::exchange(m_, nullptr)->release();
        }
        bool owns_lock() const { return m_ != nullptr; }

    private:
        AsyncMutex* m_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // co_await mutex.lock() yields a Guard that releases the lock when destroyed.
    Task<Guard> lock() {
        {
            // A free lock is taken without suspending: a reschedule costs a thread hand-off.
            std::lock_guard lk(m_);
            if (!locked_) {
                locked_ = true;
                co_return Guard(this);
            }
        }
        // Named, not a temporary of the co_await expression: README "g++ 12 and coroutines".
        auto wait = [this](auto handler) {
            auto ex = asio::get_associated_executor(handler);
            std::unique_lock lk(m_);
            if (!locked_) {
                locked_ = true;
                lk.unlock();
                asio::post(ex, std::move(handler));
                return;
            }
            waiters_.push_back(Waiter{ex, std::move(handler)});
        };
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(wait), asio::use_awaitable);
        co_return Guard(this);
    }

    // How many tasks wait for the lock right now.
    std::size_t waiting() const {
        std::lock_guard lk(m_);
        return waiters_.size();
    }

    // Non-waiting attempt, for code that must not suspend.
    Guard try_lock() {
        std::lock_guard lk(m_);
        if (locked_) return Guard();
        locked_ = true;
        return Guard(this);
    }

private:
    struct Waiter {
        asio::any_io_executor executor;
        asio::any_completion_handler<void()> handler;
    };

    void release() {
        std::unique_lock lk(m_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        // Ownership passes straight to the next waiter; the lock never reads as free in between.
        Waiter next = std::move(waiters_.front());
        waiters_.pop_front();
        lk.unlock();
        asio::post(next.executor, std::move(next.handler));
    }

    mutable std::mutex m_;
    bool locked_ = false;
    std::deque<Waiter> waiters_;
};

// A value that is reached only while its asynchronous lock is held.
template <typename T>
class AsyncLocked {
public:
    template <typename... A>
    explicit AsyncLocked(A&&... a) : value_(std::forward<A>(a)...) {}

    class Access {
    public:
        Access(AsyncMutex::Guard g, T* v) : guard_(std::move(g)), v_(v) {}
        T& operator*() { return *v_; }
        T* operator->() { return v_; }
        void unlock() { guard_.unlock(); v_ = nullptr; }

    private:
        AsyncMutex::Guard guard_;
        T* v_;
    };

    Task<Access> lock() {
        auto g = co_await mutex_.lock();
        co_return Access(std::move(g), &value_);
    }

private:
    AsyncMutex mutex_;
    T value_;
};

}  // namespace qv
