#pragma once
// Back-end events to the page. emit() may run on any thread: it appends the encoded
// event to a buffer and makes sure one idle callback is pending on the main context.
// That callback hands everything buffered to the page in one script call, and the
// next one is scheduled only after the page has taken the previous batch, so a burst
// of thousands of records becomes a few large batches instead of a queue of thousands
// of evaluations that starves the window.
#include <cstddef>
#include <mutex>
#include <string>

#include <webkit2/webkit2.h>

#include "app/event_backlog.hpp"
#include "app/event_sink.hpp"

namespace qv::shell {

class EventPump final : public EventSink {
public:
    EventPump() = default;
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    bool emit(std::string_view event, const Json& payload) override;
    bool congested() const override;

    // Main thread. Events are dropped while no view is attached.
    void attach(WebKitWebView* view);

private:
    static gboolean on_idle(gpointer self);
    static void on_delivered(GObject* view, GAsyncResult* result, gpointer self);
    void deliver();
    void schedule_locked();
    void append_locked(const std::string& encoded);
    // After a spell of drops, once there is room: one "events-dropped" event.
    void report_drops_locked();

    mutable std::mutex mutex_;
    std::string buffer_;  // encoded events joined by commas
    std::size_t buffered_ = 0;
    bool idle_pending_ = false;
    bool in_flight_ = false;
    // While the page takes a batch, what comes meanwhile waits here up to a bound.
    EventBacklog backlog_;

    WebKitWebView* view_ = nullptr;  // main thread only
};

}  // namespace qv::shell
