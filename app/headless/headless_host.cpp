#include "app/headless/headless_host.hpp"

#include <spdlog/spdlog.h>

namespace qv {

bool HeadlessHost::emit(std::string_view event, const Json& payload) {
    std::string line = "{\"event\":";
    line += Json(event).dump();
    line += ",\"payload\":";
    line += payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '}';
    write_text(line);
    return true;
}

void HeadlessHost::write_line(const Json& j) {
    // Replace invalid UTF-8 rather than throw: a reply must always go out.
    write_text(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void HeadlessHost::write_text(std::string_view line) {
    std::unique_lock lk(out_mutex_);
    pending_.append(line);
    pending_.push_back('\n');
    if (writing_) return;  // the current writer sends it
    writing_ = true;
    while (!pending_.empty()) {
        batch_.swap(pending_);
        lk.unlock();
        std::fwrite(batch_.data(), 1, batch_.size(), out_);
        std::fflush(out_);
        batch_.clear();
        lk.lock();
    }
    writing_ = false;
    out_drained_.notify_all();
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

void HeadlessHost::handle_line(const std::string& line, Dispatcher& dispatcher) {
    if (line.find_first_not_of(" \t\r\n") == std::string::npos) return;

    auto refuse = [this](Json id, std::string why) {
        Json reply = Json::object();
        reply["id"] = std::move(id);
        reply["err"] = "invalid request: " + why;
        write_line(reply);
    };

    auto parsed = json::parse(line);
    if (!parsed) return refuse(nullptr, parsed.error());
    const json::Value& request = *parsed;
    if (!request.is_object()) return refuse(nullptr, "expected an object with \"id\", \"cmd\" and \"args\"");

    Json id = nullptr;
    if (const json::Value* v = request.find("id")) id = json::to_json(*v);
    const json::Value* cmd = request.find("cmd");
    if (!cmd || !cmd->is_string()) return refuse(std::move(id), "\"cmd\" must be a string");

    // The argument object goes to the reader as written, duplicate keys included.
    json::Value args;
    args.kind = json::Value::Kind::Object;
    if (const json::Value* a = request.find("args")) args = *a;

    call_started();
    dispatcher.dispatch(cmd->string, std::move(args), [this, id = std::move(id)](CommandResult result) {
        Json reply = Json::object();
        reply["id"] = id;
        if (result)
            reply["ok"] = std::move(result).value();
        else
            reply["err"] = result.error();
        write_line(reply);
        call_finished();
    });
}

void HeadlessHost::run(std::istream& in, Dispatcher& dispatcher) {
    std::string line;
    while (std::getline(in, line)) handle_line(line, dispatcher);
    wait_idle();
    flush();
}

}  // namespace qv
