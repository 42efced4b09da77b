#include "app/shell/event_pump.hpp"

#include <utility>

#include <spdlog/spdlog.h>

#include "app/shell/bridge_message.hpp"

namespace qv::shell {

bool EventPump::emit(std::string_view event, const Json& payload) {
    // Encoded on the caller's thread, so the main thread only concatenates.
    std::string encoded = encode_event(event, payload);
    std::lock_guard lock(mutex_);
    if (!backlog_.admit(buffer_.size(), 1)) return false;
    report_drops_locked();
    append_locked(encoded);
    schedule_locked();
    return true;
}

bool EventPump::congested() const {
    std::lock_guard lock(mutex_);
    return backlog_.full(buffer_.size());
}

void EventPump::append_locked(const std::string& encoded) {
    if (buffered_ > 0) buffer_.push_back(',');
    buffer_.append(encoded);
    ++buffered_;
}

void EventPump::report_drops_locked() {
    if (backlog_.full(buffer_.size())) return;
    if (auto report = backlog_.take_report()) append_locked(encode_event(kEventsDroppedEvent, *report));
}

void EventPump::schedule_locked() {
    if (idle_pending_ || in_flight_) return;
    idle_pending_ = true;
    // Below redraw and input priority: a burst never holds up painting or clicks.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_idle, this, nullptr);
}

void EventPump::attach(WebKitWebView* view) { view_ = view; }

gboolean EventPump::on_idle(gpointer self) {
    static_cast<EventPump*>(self)->deliver();
    return G_SOURCE_REMOVE;
}

void EventPump::deliver() {
    std::string batch;
    {
        std::lock_guard lock(mutex_);
        idle_pending_ = false;
        batch.swap(buffer_);
        buffered_ = 0;
        if (batch.empty() || !view_) return;
        in_flight_ = true;
    }
    // The encoder replaced any invalid UTF-8, as a GVariant string requires.
    const std::string text = event_batch(batch);
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "batch", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(view_, kDeliveryFunctionBody, -1, g_variant_builder_end(&args),
                                                   nullptr, nullptr, nullptr, on_delivered, this);
}

void EventPump::on_delivered(GObject* view, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (error) {
        // The page was reloading or its process went away: that batch is lost, like any
        // event that arrives while no page listens.
        spdlog::debug("event batch not delivered: {}", error->message);
        g_error_free(error);
    }
    auto* pump = static_cast<EventPump*>(self);
    std::lock_guard lock(pump->mutex_);
    pump->in_flight_ = false;
    pump->report_drops_locked();
    if (pump->buffered_ > 0) pump->schedule_locked();
}

}  // namespace qv::shell
