/*
 * Keeps each profile as a JSON file in one folder, with a revision computed from the file's bytes
 * to notice changes made elsewhere. Save and remove map the name to its file, take the folder
 * lock, read the revision on disk and compare it with the one the caller expects, and only then
 * write or unlink. Import holds the same lock but adds only profiles whose file is absent. Listing
 * takes no lock, so it works from whatever each file holds when it is read.
 */
#include "app/profiles/profile_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "app/profiles/profile_file_name.hpp"
#include "platform/user_files.hpp"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Held while a save, delete or import checks the file and writes it: another window's
// write cannot come between the check and the rename. A hidden file, so never listed.
class FolderLock {
public:
    // The lock belongs to this opening of the file, not to the process, so two calls in one
    // process exclude each other too. For the same reason a holder that calls take again on the
    // same folder would wait for itself.
    static Result<FolderLock> take(const fs::path& folder) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return Err{"Could not make " + folder.string() + ": " + ec.message()};
        const fs::path path = folder / ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return Err{"Could not open " + path.string() + ": " + std::strerror(errno)};
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            // Kept before close, which may change errno.
            const int code = errno;
            ::close(fd);
            return Err{"Could not lock " + path.string() + ": " + std::strerror(code)};
        }
        return FolderLock(fd);
    }
    // The source is left with -1, so its destructor closes nothing; otherwise it would release the
    // lock its new owner counts on.
    FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FolderLock& operator=(FolderLock&&) = delete;
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_;
};

// The revision of the file on disk now, or nothing when there is none.
Result<std::optional<std::string>> revision_on_disk(const fs::path& path) {
    std::error_code ec;
    // Links are not followed, so one whose target is gone does not pass for an absent file. A
    // lookup that fails for another reason is not not_found either, and goes on to the read, whose
    // error is returned.
    const auto status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return std::optional<std::string>{};
    auto bytes = read_small_file(path, kMaxProfileBytes);
    if (!bytes) return std::move(bytes).take_error();
    return std::optional<std::string>{profile_revision(*bytes)};
}

// The file's text: the profile's members with "name" first and set to name.
Result<std::string> file_text(std::string_view name, const json::Value& profile) {
    if (!profile.is_object()) return Err{"A profile is a JSON object"};
    Json body = Json::object();
    body["name"] = std::string(name);
    // The profile's own "name" is passed over, so the name inside agrees with the one the file
    // name comes from, which read_profile insists on.
    for (const auto& [key, value] : profile.object) {
        if (key != "name") body[key] = json::to_json(value);
    }
    std::string text = body.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    if (text.size() > kMaxProfileBytes) return Err{"The profile is too large to save (over 1 MiB)"};
    return text;
}

// No expected revision means the caller takes the profile for new, so a file already there is a
// conflict. With one expected, a missing file and a different revision are told apart.
Conflict conflict_of(const std::optional<std::string>& expected, const std::optional<std::string>& on_disk) {
    if (!expected) return on_disk ? Conflict::Exists : Conflict::None;
    if (!on_disk) return Conflict::Removed;
    return *expected == *on_disk ? Conflict::None : Conflict::Changed;
}

// One file of the folder as a profile, or why it is not one.
Result<StoredProfile> read_profile(const fs::path& path) {
    auto bytes = read_small_file(path, kMaxProfileBytes);
    if (!bytes) return std::move(bytes).take_error();
    auto doc = json::parse(*bytes);
    if (!doc) return Err{"not JSON: " + doc.error()};
    const json::Value* name = doc->is_object() ? doc->find("name") : nullptr;
    if (!name || !name->is_string()) return Err{"not a profile: it has no \"name\" text"};
    auto own_file = profile_file_name(name->string);
    if (!own_file) return Err{"not a profile: " + own_file.error()};
    // Saves and deletes reach a profile by its name's file, so a profile found under
    // another file name (a copy made by hand) would be one they never reach.
    if (*own_file != path.filename().string())
        return Err{"it holds the profile \"" + name->string + "\", which is kept as " + *own_file};
    // Revision and document come from the same read, so they match even if the file is replaced
    // meanwhile.
    return StoredProfile{name->string, profile_revision(*bytes), json::to_json(*doc)};
}

}  // namespace

std::string profile_revision(std::string_view bytes) {
    // FNV-1a over the content: any change of the file changes it, with the length as a
    // second guard.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    // The longest result is 16 hex digits, a dash, 16 digits of a 64-bit length and the final
    // null, 34 bytes. Empty content gives cbf29ce484222325-0.
    char out[40];
    std::snprintf(out, sizeof out, "%016llx-%zx", static_cast<unsigned long long>(h), bytes.size());
    return out;
}

ProfileStore::ProfileStore(fs::path folder) : folder_(std::move(folder)) {}

ProfileListing ProfileStore::list() const {
    ProfileListing out;
    struct Found {
        fs::file_time_type changed;
        std::string file;
    };
    std::vector<Found> found;
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    if (ec) {
        // No folder yet is no profile yet; any other failure is named.
        if (ec != std::errc::no_such_file_or_directory) out.skipped.push_back({folder_.string(), ec.message()});
        return out;
    }
    for (const fs::directory_entry& entry : it) {
        std::string file = entry.path().filename().string();
        if (file.starts_with('.') || !file.ends_with(".json")) continue;
        std::error_code entry_ec;
        if (!entry.is_regular_file(entry_ec)) continue;
        const auto changed = entry.last_write_time(entry_ec);
        // A file whose time cannot be read sorts as the oldest rather than being left out.
        found.push_back({entry_ec ? fs::file_time_type::min() : changed, std::move(file)});
    }
    // Oldest change first, then by file name, so the order does not depend on how the directory is
    // walked.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.changed != b.changed ? a.changed < b.changed : a.file < b.file;
    });
    for (const Found& f : found) {
        // Only profiles read successfully count towards the bound, so broken files use up none of
        // it. Given the order, those left out are the most recently changed.
        if (out.profiles.size() == kMaxListedProfiles) {
            out.skipped.push_back({f.file, "more than " + std::to_string(kMaxListedProfiles) + " profiles"});
            continue;
        }
        auto p = read_profile(folder_ / f.file);
        if (p) {
            out.profiles.push_back(std::move(p).value());
        } else {
            out.skipped.push_back({f.file, p.error()});
        }
    }
    return out;
}

Result<WriteOutcome> ProfileStore::save(std::string_view name, const json::Value& profile,
                                        const std::optional<std::string>& expected, bool force) {
    auto file = profile_file_name(name);
    if (!file) return std::move(file).take_error();
    auto text = file_text(name, profile);
    if (!text) return std::move(text).take_error();
    // Taken after the name and text are accepted, so a refused save neither creates the folder nor
    // waits for another writer.
    auto lock = FolderLock::take(folder_);
    if (!lock) return std::move(lock).take_error();
    const fs::path path = folder_ / *file;
    auto on_disk = revision_on_disk(path);
    if (!on_disk) return std::move(on_disk).take_error();
    // Force skips only the comparison: a file whose revision could not be read has already ended
    // the save above.
    if (!force) {
        const Conflict c = conflict_of(expected, *on_disk);
        if (c != Conflict::None) return WriteOutcome{c, *on_disk};
    }
    if (auto w = write_file_atomically(path, *text); !w) return std::move(w).take_error();
    // The revision of the bytes just written, which the caller can pass as expected in its next
    // save.
    return WriteOutcome{Conflict::None, profile_revision(*text)};
}

Result<ProfileStore::RemoveOutcome> ProfileStore::remove(std::string_view name,
                                                         const std::optional<std::string>& expected) {
    auto file = profile_file_name(name);
    if (!file) return std::move(file).take_error();
    auto lock = FolderLock::take(folder_);
    if (!lock) return std::move(lock).take_error();
    const fs::path path = folder_ / *file;
    auto on_disk = revision_on_disk(path);
    if (!on_disk) return std::move(on_disk).take_error();
    if (!*on_disk) return RemoveOutcome{{}, false};
    // Without an expected revision the file is deleted whatever it holds, unlike in save, where
    // none means that no file may be there.
    if (expected && *expected != **on_disk) return RemoveOutcome{{Conflict::Changed, *on_disk}, false};
    // ENOENT is let through: the file went after the check, by something that does not take this
    // lock, and the aim is reached.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Err{"Could not delete " + path.string() + ": " + std::strerror(errno)};
    return RemoveOutcome{{}, true};
}

Result<ImportOutcome> ProfileStore::import(const std::vector<json::Value>& profiles) {
    ImportOutcome out;
    // One lock spans the whole batch, so no other save or delete comes between its profiles.
    auto lock = FolderLock::take(folder_);
    if (!lock) return std::move(lock).take_error();
    for (const json::Value& p : profiles) {
        const json::Value* name = p.is_object() ? p.find("name") : nullptr;
        if (!name || !name->is_string()) {
            out.refused.push_back({"", "it has no \"name\" text"});
            continue;
        }
        auto file = profile_file_name(name->string);
        if (!file) {
            out.refused.push_back({name->string, file.error()});
            continue;
        }
        auto text = file_text(name->string, p);
        if (!text) {
            out.refused.push_back({name->string, text.error()});
            continue;
        }
        const fs::path path = folder_ / *file;
        std::error_code ec;
        // Presence alone decides, without reading the file. A name given twice in the batch is
        // moved the first time and kept the second, as the first write is found here.
        if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) {
            out.kept.push_back(name->string);
            continue;
        }
        // A write that fails ends the move: what was moved stays, the rest is tried again.
        if (auto w = write_file_atomically(path, *text); !w) return std::move(w).take_error();
        out.moved.push_back(name->string);
    }
    return out;
}

}  // namespace qv
