#pragma once
// The connection profiles' commands, over the profile files in the user's settings
// folder (quorvik/profiles in $XDG_CONFIG_HOME):
//   profile_list {}  -> {"folder", "profiles": [{"name", "revision", "profile"}], "skipped": [{"file", "reason"}]}
//   profile_save {"name", "profile", "expect_revision", "force"}
//                    -> {"saved": true, "revision"} or {"saved": false, "conflict", "revision"}
//   profile_delete {"name", "expect_revision"} -> {"deleted"} or {"deleted": false, "conflict", "revision"}
//   profile_import {"profiles"} -> {"folder", "moved": [names], "kept": [names], "refused": [{"name", "reason"}]}
// A conflict is "exists", "changed" or "removed" (ProfileStore), with the revision on
// disk now (null when none).
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"
#include "platform/json/read.hpp"

namespace qv {

// A profile as the page sends it: any JSON object, kept member for member.
struct ProfileObject {
    json::Value value;
};

template <>
struct json::Read<ProfileObject> {
    static Result<ProfileObject> from(const Value& v);
};

namespace commands {
Task<CommandResult> profile_list(CommandContext& ctx);
Task<CommandResult> profile_save(CommandContext& ctx, std::string name, ProfileObject profile,
                                 Optional<std::optional<std::string>> expect_revision, Optional<bool> force);
Task<CommandResult> profile_delete(CommandContext& ctx, std::string name, Optional<std::string> expect_revision);
Task<CommandResult> profile_import(CommandContext& ctx, std::vector<ProfileObject> profiles);
}  // namespace commands

}  // namespace qv
