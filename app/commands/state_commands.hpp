#pragma once
// The work of the last session, kept in the user's state folder between starts: the page
// writes what a workspace file would hold a moment after each change and reads it back
// when it starts. The back end only stores the text; the page reads and checks it.
//   state_save {"text"}   writes state_home()/quorvik/workspace.json atomically: {"path"}
//   state_load {}         the file's text, or null when there is none
//   state_set_aside {}    renames a file the page could not read to workspace.json.broken
//                         (replacing an older one), so the next save loses nothing:
//                         {"path"} of the kept copy, or null when there was no file
#include <filesystem>
#include <string>

#include "app/dispatcher.hpp"

namespace qv::commands {

// The most either command moves: the page's own workspace files are bounded the same.
inline constexpr std::size_t kMaxStateBytes = 16 * 1024 * 1024;

std::filesystem::path kept_work_path();

Task<CommandResult> state_save(CommandContext& ctx, std::string text);
Task<CommandResult> state_load(CommandContext& ctx);
Task<CommandResult> state_set_aside(CommandContext& ctx);

}  // namespace qv::commands
