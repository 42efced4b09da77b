#pragma once
// Runs the back end without a window: one JSON request per line on the input,
// one JSON reply or event per line on the output.
//   in:  {"id": 1, "cmd": "connect", "args": {...}}
//   out: {"id": 1, "ok": <result>}  or  {"id": 1, "err": "<text>"}
//        {"event": "traffic-log", "payload": {...}}
// Requests run concurrently, exactly as calls from the page do: a line is dispatched as
// soon as it is read. At end of input the host waits for the calls in flight.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/event_backlog.hpp"
#include "app/event_sink.hpp"
#include "platform/asio.hpp"

namespace qv {

class HeadlessHost final : public EventSink {
public:
    // A request line longer than this is refused with one error line, and not kept.
    static constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;

    explicit HeadlessHost(int out_fd);
    ~HeadlessHost() override;
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    bool emit(std::string_view event, const Json& payload) override;
    void emit_all(std::string_view event, std::span<const Json> payloads) override;
    bool congested() const override;

    // Reads request lines from the descriptor until end of input, then waits for every
    // call in flight to answer. The reading runs on the dispatcher's pool (`executor`):
    // the worker that reads a line starts its call, with no hand-off to another thread.
    void run(int in_fd, asio::any_io_executor executor, Dispatcher& dispatcher);

    // One request line; public so tests can drive the host without a stream.
    void handle_line(std::string_view line, Dispatcher& dispatcher);
    void wait_idle();
    // Everything written so far has reached the output.
    void flush();

private:
    Task<void> read_lines(int fd, Dispatcher& dispatcher);
    void refuse_long_line();
    void write_line(const Json& j);
    // Appends an event line (no newline) to `out`.
    static void add_event(std::string& out, std::string_view event, const Json& payload);
    // Writes text of one or more lines, without the last newline; a reply always goes.
    void write_text(std::string_view lines);
    // Event lines: dropped, and counted, while the output's backlog is full.
    bool write_events(std::string_view lines, std::size_t count);
    // With the lock held: queues the lines and, when nobody is writing, writes.
    void send_locked(std::unique_lock<std::mutex>& lk, std::string_view lines);
    // With the lock held: a report of the events dropped so far, when there were any.
    bool queue_drop_report_locked();
    std::size_t waiting_locked() const { return pending_.size() + batch_bytes_; }
    std::size_t write_out(const std::string& bytes, bool wait);
    void write_when_room();
    void call_started();
    void call_finished();

    int out_fd_;
    int nonblocking_fd_;  // the output pipe opened anew without blocking; -1: not a pipe
    // Whoever finds nobody writing becomes the writer and sends everything pending,
    // including what others add meanwhile: one write when idle (no hand-off to another
    // thread), few large writes when a busy slave emits hundreds of thousands of events.
    // A writer on the pool sends only what the output takes at once; when it is full,
    // the output thread becomes the writer and waits for room, so a reader that stops
    // reading for a while holds up neither the calls nor the reading of requests.
    mutable std::mutex out_mutex_;
    std::condition_variable out_drained_;
    std::string pending_;
    std::string batch_;  // used by the current writer only
    std::size_t batch_bytes_ = 0;  // what batch_ holds unwritten, as the lock last saw it
    // Replies are never dropped; events wait for a slow reader up to a bound.
    EventBacklog backlog_;
    bool writing_ = false;
    std::condition_variable handed_over_;
    bool handed_ = false;  // the output thread is the writer; batch_ holds the rest
    bool stopping_ = false;
    std::thread out_thread_;
    std::mutex flight_mutex_;
    std::condition_variable idle_;
    std::size_t in_flight_ = 0;
};

}  // namespace qv
