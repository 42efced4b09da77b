#include "app/headless/headless_host.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <future>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

namespace qv {

void HeadlessHost::add_event(std::string& out, std::string_view event, const Json& payload) {
    out += "{\"event\":";
    out += Json(event).dump();
    out += ",\"payload\":";
    out += payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    out += '}';
}

bool HeadlessHost::emit(std::string_view event, const Json& payload) {
    std::string line;
    add_event(line, event, payload);
    return write_events(line, 1);
}

// A busy slave's log comes in batches of hundreds of records: one write for all of them
// rather than one each keeps the host's output (and its reader) from waking per record.
void HeadlessHost::emit_all(std::string_view event, std::span<const Json> payloads) {
    if (payloads.empty()) return;
    std::string lines;
    for (const auto& p : payloads) {
        if (!lines.empty()) lines += '\n';
        add_event(lines, event, p);
    }
    write_events(lines, payloads.size());
}

bool HeadlessHost::congested() const {
    std::lock_guard lk(out_mutex_);
    return backlog_.full(waiting_locked());
}

void HeadlessHost::write_line(const Json& j) {
    // Replace invalid UTF-8 rather than throw: a reply must always go out.
    write_text(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

// A pipe's own non-blocking description: a write through it takes what fits and never
// waits, so the writer needs no poll() before each line. Opened anew rather than made
// non-blocking in place: the description behind the output may be shared with the
// caller (a shell's pipeline). -1 for anything that is not a pipe.
int nonblocking_pipe(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

HeadlessHost::HeadlessHost(int out_fd)
    : out_fd_(out_fd), nonblocking_fd_(nonblocking_pipe(out_fd)), out_thread_([this] { write_when_room(); }) {}

HeadlessHost::~HeadlessHost() {
    {
        std::lock_guard lk(out_mutex_);
        stopping_ = true;
    }
    handed_over_.notify_one();
    out_thread_.join();
    if (nonblocking_fd_ >= 0) ::close(nonblocking_fd_);
}

void HeadlessHost::write_text(std::string_view lines) {
    std::unique_lock lk(out_mutex_);
    send_locked(lk, lines);
}

bool HeadlessHost::write_events(std::string_view lines, std::size_t count) {
    std::unique_lock lk(out_mutex_);
    if (!backlog_.admit(waiting_locked(), count)) return false;
    send_locked(lk, lines);
    return true;
}

bool HeadlessHost::queue_drop_report_locked() {
    if (backlog_.full(waiting_locked())) return false;  // the spell goes on
    auto report = backlog_.take_report();
    if (!report) return false;
    add_event(pending_, kEventsDroppedEvent, *report);
    pending_.push_back('\n');
    return true;
}

void HeadlessHost::send_locked(std::unique_lock<std::mutex>& lk, std::string_view lines) {
    // Room again after a spell of drops: the count goes out before what comes next.
    queue_drop_report_locked();
    pending_.append(lines);
    pending_.push_back('\n');
    if (writing_) return;  // the current writer sends it
    writing_ = true;
    do {
        while (!pending_.empty()) {
            batch_.swap(pending_);
            batch_bytes_ = batch_.size();
            lk.unlock();
            const std::size_t sent = write_out(batch_, false);
            lk.lock();
            if (sent < batch_.size()) {
                batch_.erase(0, sent);
                batch_bytes_ = batch_.size();
                handed_ = true;
                handed_over_.notify_one();
                return;
            }
            batch_.clear();
            batch_bytes_ = 0;
        }
    } while (queue_drop_report_locked());
    writing_ = false;
    out_drained_.notify_all();
}

// Writes to the output; the count written. Without `wait`, only what the output takes
// now: through the pipe's non-blocking description, as much as fits; otherwise an
// output that reports room takes PIPE_BUF bytes without blocking, so no write is then
// larger. With `wait`, a full output is waited for until it drains: it may share
// its open file with the input (a terminal, a socket), which the reader makes
// non-blocking. A reader of our output that is gone counts as everything written:
// nothing else can be done with the bytes.
std::size_t HeadlessHost::write_out(const std::string& bytes, bool wait) {
    const int fd = nonblocking_fd_ >= 0 ? nonblocking_fd_ : out_fd_;
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t chunk = bytes.size() - done;
        if (!wait && nonblocking_fd_ < 0) {
            pollfd p{out_fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, 0);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            chunk = std::min<std::size_t>(chunk, PIPE_BUF);
        }
        const ssize_t n = ::write(fd, bytes.data() + done, chunk);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait) break;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, -1);
        } else if (errno != EINTR) {
            return bytes.size();
        }
    }
    return done;
}

void HeadlessHost::write_when_room() {
    std::unique_lock lk(out_mutex_);
    for (;;) {
        handed_over_.wait(lk, [this] { return handed_ || stopping_; });
        if (!handed_) return;
        handed_ = false;
        do {
            lk.unlock();
            write_out(batch_, true);
            batch_.clear();
            lk.lock();
            batch_bytes_ = 0;
            // Drained: the drops of the spell are told before the next events.
            if (pending_.empty()) queue_drop_report_locked();
            batch_.swap(pending_);
            batch_bytes_ = batch_.size();
        } while (!batch_.empty());
        writing_ = false;
        out_drained_.notify_all();
    }
}

void HeadlessHost::flush() {
    std::unique_lock lk(out_mutex_);
    out_drained_.wait(lk, [this] { return pending_.empty() && !writing_; });
}

void HeadlessHost::call_started() {
    std::lock_guard lk(flight_mutex_);
    ++in_flight_;
}

void HeadlessHost::call_finished() {
    std::lock_guard lk(flight_mutex_);
    if (--in_flight_ == 0) idle_.notify_all();
}

void HeadlessHost::wait_idle() {
    std::unique_lock lk(flight_mutex_);
    idle_.wait(lk, [this] { return in_flight_ == 0; });
}

namespace {

// The id of a request that is well-formed but for numbers past a double's range (1e309):
// read again with each such number as 0, so the refusal still reaches its caller. Null
// when the line is not JSON otherwise.
Json id_of_unreadable(std::string_view line) {
    constexpr std::string_view marker = "number overflow parsing '";
    std::string text(line);
    for (int tries = 0; tries < 64; ++tries) {
        auto parsed = json::parse(text);
        if (parsed) {
            const json::Value* id = parsed->is_object() ? parsed->find("id") : nullptr;
            return id ? json::to_json(*id) : Json(nullptr);
        }
        const std::string& why = parsed.error();
        const auto at = why.find(marker);
        if (at == std::string::npos) break;
        const auto from = at + marker.size();
        const auto to = why.find('\'', from);
        if (to == std::string::npos) break;
        const std::string number = why.substr(from, to - from);
        const auto where = number.empty() ? std::string::npos : text.find(number);
        if (where == std::string::npos) break;
        text.replace(where, number.size(), "0");
    }
    return nullptr;
}

}  // namespace

void HeadlessHost::handle_line(std::string_view line, Dispatcher& dispatcher) {
    if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) return;

    auto refuse = [this](Json id, std::string why) {
        Json reply = Json::object();
        reply["id"] = std::move(id);
        reply["err"] = "invalid request: " + why;
        write_line(reply);
    };

    auto parsed = json::parse(line);
    if (!parsed) return refuse(id_of_unreadable(line), parsed.error());
    json::Value& request = *parsed;
    if (!request.is_object()) return refuse(nullptr, "expected an object with \"id\", \"cmd\" and \"args\"");

    Json id = nullptr;
    if (const json::Value* v = request.find("id")) id = json::to_json(*v);
    const json::Value* cmd = request.find("cmd");
    if (!cmd || !cmd->is_string()) return refuse(std::move(id), "\"cmd\" must be a string");

    // The argument object goes to the reader as written, duplicate keys included. It is
    // moved out of the request, not copied: the request is not read again.
    json::Value args;
    args.kind = json::Value::Kind::Object;
    if (json::Value* a = request.find("args")) args = std::move(*a);

    call_started();
    // The id is written once, here, and the reply's line is the id's text and the
    // result's serialized after it: no reply object is built around a poll's readings.
    std::string head = "{\"id\":" + id.dump(-1, ' ', false, Json::error_handler_t::replace);
    dispatcher.dispatch(cmd->string, std::move(args), [this, head = std::move(head)](CommandResult result) {
        std::string line = head;
        if (result) {
            line += ",\"ok\":";
            line += result.value().dump(-1, ' ', false, Json::error_handler_t::replace);
        } else {
            line += ",\"err\":";
            line += Json(result.error()).dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        line += '}';
        write_text(line);
        call_finished();
    });
}

Task<void> HeadlessHost::read_lines(int fd, Dispatcher& dispatcher) {
    asio::posix::stream_descriptor in(co_await asio::this_coro::executor, fd);
    std::string pending;
    std::size_t scanned = 0;  // pending[0, scanned) holds no newline: each byte is looked at once
    bool skipping = false;    // inside a line past the limit, dropped up to its newline
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        auto [ec, n] = co_await in.async_read_some(asio::buffer(chunk), use_tuple);
        pending.append(chunk.data(), n);
        std::size_t begin = 0;
        for (std::size_t end; (end = pending.find('\n', std::max(begin, scanned))) != std::string::npos; begin = end + 1) {
            if (skipping)
                skipping = false;
            else if (end - begin > kMaxLineBytes)
                refuse_long_line();
            else
                handle_line(std::string_view(pending).substr(begin, end - begin), dispatcher);
        }
        pending.erase(0, begin);
        scanned = pending.size();
        if (pending.size() > kMaxLineBytes) {
            // Refused once, as soon as it is too long; the rest of it is read and dropped.
            if (!skipping) refuse_long_line();
            skipping = true;
            pending.clear();
            scanned = 0;
        }
        if (ec) {
            if (ec != asio::error::eof) spdlog::error("reading requests failed: {}", ec.message());
            break;
        }
    }
    // A last line without its newline is still a request.
    if (!pending.empty() && !skipping) handle_line(pending, dispatcher);
}

void HeadlessHost::refuse_long_line() {
    Json reply = Json::object();
    reply["id"] = nullptr;
    reply["err"] = "invalid request: a line longer than " + std::to_string(kMaxLineBytes / (1024 * 1024)) +
                   " MiB is not read";
    write_line(reply);
}

void HeadlessHost::run(int in_fd, asio::any_io_executor executor, Dispatcher& dispatcher) {
    // The reader owns a duplicate and leaves the descriptor as it found it: reading makes
    // the open file non-blocking, which a terminal shared with a shell must not stay.
    const int flags = ::fcntl(in_fd, F_GETFL);
    const int fd = ::dup(in_fd);
    if (fd < 0) {
        spdlog::error("cannot read requests: {}", std::strerror(errno));
    } else {
        std::promise<void> ended;
        asio::co_spawn(executor, read_lines(fd, dispatcher), [&ended](std::exception_ptr e) {
            if (e) {
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& x) {
                    spdlog::error("reading requests failed: {}", x.what());
                }
            }
            ended.set_value();
        });
        ended.get_future().wait();
    }
    if (flags != -1) ::fcntl(in_fd, F_SETFL, flags);
    wait_idle();
    flush();
}

}  // namespace qv
