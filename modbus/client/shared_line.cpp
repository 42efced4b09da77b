#include "modbus/client/shared_line.hpp"

#include <utility>

namespace qv::modbus {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

// One session's end of the line. On the session's own strand; every exchange is handed
// to the line's.
class SharedLine::Link final : public RegisterLink {
public:
    Link(std::shared_ptr<SharedLine> line, std::uint8_t unit, std::string medium)
        : line_(std::move(line)), unit_(unit), medium_(std::move(medium)) {}  // counted by open_here()
    ~Link() override { (void)close(); }

    Task<ClientOutcome<ReplyPdu>> transact(std::uint8_t unit, Pdu request, Deadline deadline) override {
        if (closed_) co_return Failure{"The connection is closed", true};
        const auto allowed = std::max<std::chrono::nanoseconds>(deadline - Clock::now(), std::chrono::nanoseconds(0));
        // The exchange runs on the line's strand and wakes this wait when it ends; a close
        // wakes it at once, leaving the exchange to end by its own time-out.
        auto pending = std::make_shared<Pending>(co_await asio::this_coro::executor);
        auto exchanging = line_->exchange(unit, std::move(request), allowed, pending->wire);
        asio::co_spawn(line_->strand_, std::move(exchanging),
                       // Holds the line until the exchange has ended, also when this
                       // session was closed and discarded meanwhile.
                       [pending, line = line_](std::exception_ptr, ClientOutcome<ReplyPdu> outcome) {
                           asio::post(pending->done.get_executor(), [pending, outcome = std::move(outcome)]() mutable {
                               pending->outcome = std::move(outcome);
                               pending->done.cancel();
                           });
                       });
        waiting_ = pending;
        co_await pending->done.async_wait(use_tuple);
        waiting_.reset();
        if (!pending->outcome) co_return Failure{"The connection is closed", true};
        wire_ = pending->wire;
        co_return std::move(*pending->outcome);
    }
    std::uint8_t unit_id() const override { return unit_; }
    // Only this session stops using the line; the others go on.
    Result<void> close() override {
        if (waiting_) waiting_->done.cancel();
        if (std::exchange(closed_, true)) return {};
        if (--line_->users_ == 0) line_->close_unused();
        return {};
    }
    const char* medium() const override { return medium_.c_str(); }

private:
    struct Pending {
        explicit Pending(asio::any_io_executor ex) : done(std::move(ex), Clock::time_point::max()) {}
        asio::steady_timer done;
        std::optional<ClientOutcome<ReplyPdu>> outcome;
        WireExchange wire;  // written on the line's strand before `done` is woken
    };

    std::shared_ptr<SharedLine> line_;
    std::uint8_t unit_;
    std::string medium_;
    bool closed_ = false;
    std::shared_ptr<Pending> waiting_;  // the exchange under way, if any
};

SharedLine::SharedLine(asio::any_io_executor strand, LinkOpener open)
    : strand_(std::move(strand)), open_(std::move(open)) {}

// The last session's link has gone: nothing is on the line.
SharedLine::~SharedLine() {
    if (transport_) (void)transport_->close();
}

Task<Result<void>> SharedLine::open_here() {
    auto turn = co_await turn_.lock();
    // Counted here, on the strand, so that a close_unused() already posted keeps the
    // transport for the link about to be made.
    if (transport_) {
        ++users_;
        co_return Result<void>{};
    }
    auto opening = open_();
    auto opened = co_await std::move(opening);
    if (!opened) co_return Err{opened.error()};
    transport_ = std::move(opened).value();
    medium_ = transport_->medium();
    ++opened_;
    ++users_;
    co_return Result<void>{};
}

Task<Result<std::unique_ptr<RegisterLink>>> SharedLine::attach(std::uint8_t unit) {
    auto opening = asio::co_spawn(strand_, open_here(), asio::use_awaitable);
    auto opened = co_await std::move(opening);
    if (!opened) co_return Err{opened.error()};
    std::unique_ptr<RegisterLink> link = std::make_unique<Link>(shared_from_this(), unit, medium_);
    co_return link;
}

// The last session closed its link while a request of it may still be on the line: the
// transport closes now, not when that request ends by its time-out (closing it ends the
// wait, and the exchange lets it go). Idle, the line goes with its last reference.
// Weak, so as not to keep an idle line (and its port) beyond that.
void SharedLine::close_unused() {
    asio::post(strand_, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->users_ > 0 || !self->transport_ || !self->exchanging_) return;
        (void)self->transport_->close();
    });
}

Task<ClientOutcome<ReplyPdu>> SharedLine::exchange(std::uint8_t unit, Pdu request, std::chrono::nanoseconds allowed,
                                                   WireExchange& wire) {
    auto turn = co_await turn_.lock();
    if (!transport_) co_return Failure{"Connection lost", true};
    exchanging_ = true;
    auto asking = transport_->transact(unit, std::move(request), Clock::now() + allowed);
    auto outcome = co_await std::move(asking);
    exchanging_ = false;
    wire = transport_->last_exchange();
    // A failed transport is closed for every session; the next attach opens it again.
    if (const auto* f = std::get_if<Failure>(&outcome); f && f->link_down) {
        (void)transport_->close();
        transport_.reset();
    }
    co_return outcome;
}

std::shared_ptr<SharedLine> LinePool::line(const std::string& key,
                                           const std::function<std::shared_ptr<SharedLine>()>& make) {
    std::lock_guard lk(m_);
    for (auto it = lines_.begin(); it != lines_.end();) it = it->second.expired() ? lines_.erase(it) : std::next(it);
    if (auto in_use = lines_[key].lock()) return in_use;
    auto made = make();
    lines_[key] = made;
    return made;
}

}  // namespace qv::modbus
