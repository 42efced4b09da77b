#include "app/commands/profile_commands.hpp"

#include <utility>

#include "app/profiles/profile_store.hpp"
#include "platform/user_files.hpp"

namespace qv {

Result<ProfileObject> json::Read<ProfileObject>::from(const Value& v) {
    if (!v.is_object()) return Err{invalid_type(v, "a map")};
    return ProfileObject{v};
}

namespace commands {

namespace {

// Looked up on every call: a test (or a script) may point XDG_CONFIG_HOME elsewhere.
ProfileStore profile_store() { return ProfileStore(config_home() / "quorvik" / "profiles"); }

const char* conflict_name(Conflict c) {
    switch (c) {
        case Conflict::Exists: return "exists";
        case Conflict::Changed: return "changed";
        case Conflict::Removed: return "removed";
        case Conflict::None: break;
    }
    return "";
}

Json revision_json(const std::optional<std::string>& r) { return r ? Json(*r) : Json(nullptr); }

Json skipped_json(const std::vector<SkippedFile>& skipped) {
    Json out = Json::array();
    for (const SkippedFile& s : skipped) out.push_back(Json{{"file", s.file}, {"reason", s.reason}});
    return out;
}

Json refused_json(const std::vector<RefusedProfile>& refused) {
    Json out = Json::array();
    for (const RefusedProfile& r : refused) out.push_back(Json{{"name", r.name}, {"reason", r.reason}});
    return out;
}

}  // namespace

Task<CommandResult> profile_list(CommandContext&) {
    const ProfileStore store = profile_store();
    ProfileListing listing = store.list();
    Json profiles = Json::array();
    for (StoredProfile& p : listing.profiles)
        profiles.push_back(Json{{"name", p.name}, {"revision", p.revision}, {"profile", std::move(p.profile)}});
    co_return Json{{"folder", store.folder().string()}, {"profiles", std::move(profiles)},
                   {"skipped", skipped_json(listing.skipped)}};
}

Task<CommandResult> profile_save(CommandContext&, std::string name, ProfileObject profile,
                                 Optional<std::optional<std::string>> expect_revision, Optional<bool> force) {
    auto r = profile_store().save(name, profile.value, expect_revision.value_or(std::nullopt), force.value_or(false));
    if (!r) co_return std::move(r).take_error();
    if (r->done()) co_return Json{{"saved", true}, {"revision", *r->revision}};
    co_return Json{{"saved", false}, {"conflict", conflict_name(r->conflict)}, {"revision", revision_json(r->revision)}};
}

Task<CommandResult> profile_delete(CommandContext&, std::string name, Optional<std::string> expect_revision) {
    auto r = profile_store().remove(name, expect_revision.value);
    if (!r) co_return std::move(r).take_error();
    if (r->outcome.done()) co_return Json{{"deleted", r->removed}};
    co_return Json{{"deleted", false},
                   {"conflict", conflict_name(r->outcome.conflict)},
                   {"revision", revision_json(r->outcome.revision)}};
}

Task<CommandResult> profile_import(CommandContext&, std::vector<ProfileObject> profiles) {
    std::vector<json::Value> values;
    values.reserve(profiles.size());
    for (ProfileObject& p : profiles) values.push_back(std::move(p.value));
    ProfileStore store = profile_store();
    auto r = store.import(values);
    if (!r) co_return std::move(r).take_error();
    co_return Json{{"folder", store.folder().string()},
                   {"moved", r->moved},
                   {"kept", r->kept},
                   {"refused", refused_json(r->refused)}};
}

}  // namespace commands

}  // namespace qv
