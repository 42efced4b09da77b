#pragma once
// Connection profiles kept as one file each in a folder (the user's settings folder,
// quorvik/profiles), so that windows open at the same time never overwrite each other's
// profiles. Every read is of the files as they are now; every write replaces one file
// atomically. A revision names a file's content: a save or delete that expects one
// revision and finds another (or finds a file where none was expected, or none where
// one was) is refused as a conflict, so a change made elsewhere is never lost unasked.
// A file that cannot be read as a profile is skipped and named, never changed.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.hpp"
#include "platform/result.hpp"

namespace qv {

// A profile file is read only up to this size, and a larger profile is not saved.
inline constexpr std::size_t kMaxProfileBytes = 1 << 20;
// At most this many profiles are listed; the files past it are named as skipped.
inline constexpr std::size_t kMaxListedProfiles = 1000;

struct StoredProfile {
    std::string name;
    std::string revision;
    Json profile;  // as in the file, its "name" first
};

struct SkippedFile {
    std::string file;  // the file's name in the folder
    std::string reason;
};

struct ProfileListing {
    // Oldest change first, so that a profile saved again moves to the end; then by name.
    std::vector<StoredProfile> profiles;
    std::vector<SkippedFile> skipped;
};

// What refused a save or a delete: a profile of that name appeared (none was
// expected), changed, or was removed since the revision the caller holds.
enum class Conflict { None, Exists, Changed, Removed };

struct WriteOutcome {
    Conflict conflict = Conflict::None;
    // On success the new revision (empty after a delete); on a conflict the one on
    // disk now, absent when there is no file.
    std::optional<std::string> revision;
    bool done() const { return conflict == Conflict::None; }
};

struct RefusedProfile {
    std::string name;  // empty for an entry without a name
    std::string reason;
};

struct ImportOutcome {
    std::vector<std::string> moved;       // written to files
    std::vector<std::string> kept;        // not written: a file of that name was there already
    std::vector<RefusedProfile> refused;  // entries that cannot be kept as a file
};

class ProfileStore {
public:
    explicit ProfileStore(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }

    ProfileListing list() const;

    // Writes the profile (an object; its "name" set to name) under name. expected: the
    // revision the caller loaded, or nothing when it expects no profile of that name.
    // force: replace whatever is there.
    Result<WriteOutcome> save(std::string_view name, const json::Value& profile,
                              const std::optional<std::string>& expected, bool force);

    // Removes the profile's file; expected: the revision the caller loaded (nothing: any).
    // A profile that is not there is no error: the outcome's `removed` is false.
    struct RemoveOutcome {
        WriteOutcome outcome;
        bool removed = false;
    };
    Result<RemoveOutcome> remove(std::string_view name, const std::optional<std::string>& expected);

    // Writes each profile (an object with a text "name") that has no file yet; one whose
    // name is on disk already is kept there as it is.
    Result<ImportOutcome> import(const std::vector<json::Value>& profiles);

private:
    std::filesystem::path folder_;
};

// The revision of a file's content.
std::string profile_revision(std::string_view bytes);

}  // namespace qv
