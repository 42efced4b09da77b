/*
 * Keeps one text on disk for the page, and each command holds the same mutex while it touches the
 * file. Saving bounds the size and writes atomically, loading answers the text unparsed or null,
 * and setting aside renames the file out of the way of the next save.
 */
#include "app/commands/state_commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "platform/user_files.hpp"

namespace qv::commands {

namespace {

std::filesystem::path broken_path() {
    std::filesystem::path p = kept_work_path();
    // += extends the file name itself, giving workspace.json.broken in the same folder; /= would
    // have added a path component.
    p += ".broken";
    return p;
}

}  // namespace

std::filesystem::path kept_work_path() { return state_home() / "quorvik" / "workspace.json"; }

// A plain mutex: each command is one local file operation, and a save must not land
// between a load and the setting aside of what it read.
Task<CommandResult> state_save(CommandContext& ctx, std::string text) {
    if (text.size() > kMaxStateBytes) co_return Err{"The work is too large to keep (more than 16 MiB)"};
    const std::filesystem::path path = kept_work_path();
    // No co_await follows while the lock is held, so the thread that took the mutex also releases
    // it.
    std::lock_guard lock(*ctx.state.kept_work);
    if (auto written = write_file_atomically(path, text); !written) co_return Err{written.error()};
    co_return Json{{"path", path.string()}};
}

Task<CommandResult> state_load(CommandContext& ctx) {
    const std::filesystem::path path = kept_work_path();
    std::lock_guard lock(*ctx.state.kept_work);
    std::error_code ec;
    // Null means surely absent. If the lookup itself fails, ec is set and the read below goes on
    // to report the error.
    if (!std::filesystem::exists(path, ec) && !ec) co_return Json(nullptr);
    auto text = read_small_file(path, kMaxStateBytes);
    if (!text) co_return Err{text.error()};
    co_return Json(std::move(*text));
}

Task<CommandResult> state_set_aside(CommandContext& ctx) {
    const std::filesystem::path path = kept_work_path();
    const std::filesystem::path aside = broken_path();
    std::lock_guard lock(*ctx.state.kept_work);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) co_return Json(nullptr);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        co_return Err{"Could not keep " + path.string() + " as " + aside.string() + ": " + std::strerror(errno)};
    }
    co_return Json{{"path", aside.string()}};
}

}  // namespace qv::commands
