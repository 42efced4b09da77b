// Connection profiles as files, one per profile, against real files in a temporary
// settings folder: the mapping of names to file names, two writers that must not
// overwrite each other, the conflict a stale revision meets, files that are no profile,
// the one-time move that never overwrites, and the commands through quorvik-headless.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/profiles/profile_file_name.hpp"
#include "app/profiles/profile_store.hpp"
#include "support/child_process.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test a folder of its own and deletes it with everything in it at the end. Tests
// declare it first, so stores and child processes made after it are gone before the folder is.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/quorvik-profiles-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempFolder() { fs::remove_all(path); }
};

// Reads the bytes unchanged, since tests compare files exactly and compute revisions from the
// text. A file that cannot be opened gives an empty string.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed when this statement ends, and a
    // store can read it straight away. Text already in the file is replaced.
    std::ofstream(p, std::ios::binary) << text;
}

json::Value value_of(std::string_view text) {
    auto v = json::parse(text);
    // GoogleTest's fatal assertions work only in functions returning void, so a parse failure is
    // recorded here and the caller goes on with a default value.
    EXPECT_TRUE(v.ok()) << text;
    return v ? std::move(v).value() : json::Value{};
}

// Keeps the order of the listing, because that order is itself under test: the profile written
// last comes last.
std::vector<std::string> names_of(const ProfileListing& l) {
    std::vector<std::string> out;
    for (const auto& p : l.profiles) out.push_back(p.name);
    return out;
}

// Keyed by file name, so the checks do not depend on the order in which files were skipped.
std::map<std::string, std::string> skipped_of(const ProfileListing& l) {
    std::map<std::string, std::string> out;
    for (const auto& s : l.skipped) out[s.file] = s.reason;
    return out;
}

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order. Hidden files are included, and a dot sorts before
    // letters, so ".lock" comes first in the expected lists.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ProfileFileName, NoNameLeavesTheFolderOrHidesItsFile) {
    struct Case {
        std::string name;
        const char* file;  // nullptr: refused
    };
    // 245 letters and the five characters of ".json" make 250 bytes, while 246 letters are refused
    // below. The string with the extension is a named variable because the table keeps only a
    // pointer to its text.
    const std::string a245(245, 'a');
    const std::string longest = a245 + ".json";  // the longest that fits
    // Only a dot at the start is encoded: "../x" becomes "%2E.%2Fx.json", with the second dot
    // kept. The percent sign is encoded too, which keeps "a/b" (a%2Fb) apart from a name that
    // already reads "a%2Fb" (a%252Fb). Path separators, colons and quotes are encoded, spaces
    // stay, and control characters are refused. The name with a zero byte is built with an
    // explicit length, or it would end before that byte.
    const std::vector<Case> cases = {
        {"Inverter", "Inverter.json"},
        {"Line 2_a.b-c", "Line 2_a.b-c.json"},
        {"../x", "%2E.%2Fx.json"},
        {"a/b", "a%2Fb.json"},
        {"a%2Fb", "a%252Fb.json"},  // not the same file as "a/b"
        {"..\\..\\etc", "%2E.%5C..%5Cetc.json"},
        {".hidden", "%2Ehidden.json"},
        {"x.json", "x.json.json"},
        {"Zähler ✓", "Z%C3%A4hler %E2%9C%93.json"},
        {"100%: \"A\"", "100%25%3A %22A%22.json"},
        {" padded ", " padded .json"},
        {a245, longest.c_str()},
        {std::string(246, 'a'), nullptr},
        {std::string("nul\0", 4), nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"tab\there", nullptr},
        {"line\nbreak", nullptr},
        {"del\x7f", nullptr},
    };
    for (const Case& c : cases) {
        const auto r = profile_file_name(c.name);
        const char* expected = c.file;
        if (!expected) {
            EXPECT_FALSE(r.ok()) << "\"" << c.name << "\" gave " << (r ? *r : "");
            continue;
        }
        // Fatal, since the checks after it read the value of the result.
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(*r, expected) << c.name;
        EXPECT_EQ(r->find('/'), std::string::npos) << c.name;
        // Hidden names are left to the lock and to temporaries, so no profile can take the name of
        // one.
        EXPECT_NE(r->front(), '.') << c.name;
        EXPECT_LE(r->size(), kMaxProfileFileName) << c.name;
    }
    // Non-ASCII letters count 3 for each of their bytes: 41 two-byte letters pass the limit.
    std::string umlauts;
    // 41 letters of two bytes each, at three characters a byte, make 246, and the extension takes
    // that to 251, one more than fits.
    for (int i = 0; i < 41; ++i) umlauts += "ä";
    EXPECT_FALSE(profile_file_name(umlauts).ok());
    // 80 bytes are exactly 40 letters, so the cut splits none, and the result is 240 + 5 = 245
    // characters.
    EXPECT_TRUE(profile_file_name(umlauts.substr(0, 80)).ok());
    EXPECT_EQ(profile_file_name("").error(), "A profile needs a name");
}

TEST(ProfileStore, TwoWritersOfOneFolderKeepBothProfiles) {
    TempFolder dir;
    const fs::path folder = dir.path / "quorvik" / "profiles";
    // As two windows do: each its own store, neither knowing the other's profile.
    ProfileStore one(folder);
    ProfileStore other(folder);
    // Without an expected revision the profile is taken to be new, and a file already there would
    // be a conflict. The last argument forces the save when true. A result can be ok and still not
    // done: that is a conflict and not an error.
    ASSERT_TRUE(one.save("Inverter", value_of(R"({"transport": "tcp", "blocks": []})"), std::nullopt, false)->done());
    ASSERT_TRUE(other.save("Meter", value_of(R"({"transport": "rtu", "blocks": []})"), std::nullopt, false)->done());
    EXPECT_EQ(names_of(ProfileStore(folder).list()), (std::vector<std::string>{"Inverter", "Meter"}));

    // And at the same time, from threads: every save lands.
    std::vector<std::thread> writers;
    // The threads share nothing but the folder, so whatever keeps them apart must work through the
    // files. Their names differ, w0-0 to w1-19, so no save should meet a conflict.
    for (int w = 0; w < 2; ++w) {
        // The number is captured by value because the loop changes it while the threads run; the
        // folder can be captured by reference because it outlives the joins below.
        writers.emplace_back([&folder, w] {
            ProfileStore store(folder);
            for (int i = 0; i < 20; ++i) {
                const auto r = store.save("w" + std::to_string(w) + "-" + std::to_string(i), value_of("{}"),
                                          std::nullopt, false);
                EXPECT_TRUE(r.ok() && r->done()) << (r ? "conflict" : r.error());
            }
        });
    }
    for (auto& t : writers) t.join();
    const ProfileListing l = ProfileStore(folder).list();
    // The two profiles from above and 2 × 20 from the threads.
    EXPECT_EQ(l.profiles.size(), 42u);
    EXPECT_TRUE(l.skipped.empty());
    // The lock and no temporary: 42 profiles and one hidden file.
    EXPECT_EQ(files_in(folder).size(), 43u);
}

TEST(ProfileStore, SaveReplacesTheWholeFileAndMovesTheProfileToTheEnd) {
    TempFolder dir;
    ProfileStore store(dir.path);
    // The "name" inside the value differs from the one given as an argument, and the checks below
    // show that the argument wins.
    const auto first = store.save("Bench", value_of(R"({"name": "ignored", "transport": "tcp", "blocks": [{"name": "Voltage", "address": 2999}]})"),
                                  std::nullopt, false);
    ASSERT_TRUE(first.ok() && first->done());
    ASSERT_TRUE(store.save("Line 2", value_of("{}"), std::nullopt, false)->done());
    // The file keeps the name the profile is saved under, first, and reads as the page wrote it.
    const std::string text = read_text(dir.path / "Bench.json");
    // ordered_json keeps the keys as they stand in the file. The ordinary json type sorts them, so
    // it could not show that the name was written first.
    const auto doc = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(doc.begin().key(), "name");
    EXPECT_EQ(doc["name"], "Bench");
    EXPECT_EQ(doc["blocks"][0]["address"], 2999);
    // A revision is computed from the text of the file, so the one returned by the save must match
    // the one computed from what is on disk.
    EXPECT_EQ(*first->revision, profile_revision(text));

    // Passing the revision of the last save is what permits the replacement: it still matches the
    // file.
    const auto second = store.save("Bench", value_of(R"({"transport": "rtu"})"), first->revision, false);
    ASSERT_TRUE(second.ok() && second->done());
    EXPECT_NE(*second->revision, *first->revision);
    // Comparing the whole document shows that the save replaces and does not merge: the "blocks"
    // of the first save are gone.
    EXPECT_EQ(nlohmann::json::parse(read_text(dir.path / "Bench.json")),
              nlohmann::json::parse(R"({"name": "Bench", "transport": "rtu"})"));
    // Written later than "Line 2", whatever the clock's grain: listed after it.
    std::this_thread::sleep_for(20ms);
    // The content is the same as before, and yet the file must be written again, since the
    // profile's place in the listing depends on it.
    ASSERT_TRUE(store.save("Bench", value_of(R"({"transport": "rtu"})"), second->revision, false)->done());
    const ProfileListing l = store.list();
    EXPECT_EQ(names_of(l), (std::vector<std::string>{"Line 2", "Bench"}));
    EXPECT_EQ(l.profiles[1].revision, *second->revision) << "the same content is the same revision";
    EXPECT_EQ(files_in(dir.path), (std::vector<std::string>{".lock", "Bench.json", "Line 2.json"}));
}

TEST(ProfileStore, AStaleRevisionIsAConflictAndChangesNothing) {
    TempFolder dir;
    ProfileStore mine(dir.path);
    ProfileStore theirs(dir.path);
    // Both stores start from this revision. The other store's save then puts v = 2 on disk, which
    // makes the revision held here stale.
    const auto loaded = mine.save("Inverter", value_of(R"({"v": 1})"), std::nullopt, false);
    ASSERT_TRUE(loaded->done());
    const auto changed = theirs.save("Inverter", value_of(R"({"v": 2})"), loaded->revision, false);
    ASSERT_TRUE(changed->done());
    const std::string theirs_text = read_text(dir.path / "Inverter.json");

    struct Case {
        const char* what;
        std::string name;
        std::optional<std::string> expected;
        Conflict conflict;
    };
    ASSERT_TRUE(theirs.save("Meter", value_of(R"({"v": 9})"), std::nullopt, false)->done());
    // The three ways to be out of step: a revision that was right once, no revision although the
    // file exists, and one that matches no file. An expected revision that does not match gives
    // Changed; a missing one gives Exists.
    const std::vector<Case> cases = {
        {"changed since it was loaded", "Inverter", loaded->revision, Conflict::Changed},
        {"saved elsewhere under a new name", "Meter", std::nullopt, Conflict::Exists},
        {"a revision that never was", "Inverter", "0000000000000000-0", Conflict::Changed},
    };
    for (const Case& c : cases) {
        const auto r = mine.save(c.name, value_of(R"({"v": 3})"), c.expected, false);
        // A conflict is a regular result and not an error. It carries the revision now on disk,
        // which a caller can use for its next attempt.
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        EXPECT_EQ(r->conflict, c.conflict) << c.what;
        EXPECT_EQ(r->revision, profile_revision(read_text(dir.path / (c.name + ".json")))) << c.what;
    }
    // Compared byte for byte: all three attempts left the other store's text in place.
    EXPECT_EQ(read_text(dir.path / "Inverter.json"), theirs_text);

    // A delete with the stale revision is refused too; with the one on disk it goes.
    const auto refused = mine.remove("Inverter", loaded->revision);
    EXPECT_EQ(refused->outcome.conflict, Conflict::Changed);
    EXPECT_TRUE(fs::exists(dir.path / "Inverter.json"));
    ASSERT_TRUE(mine.remove("Inverter", changed->revision)->removed);
    EXPECT_FALSE(fs::exists(dir.path / "Inverter.json"));
    // Deleting a profile that is already gone counts as done, even with a revision that no longer
    // exists; only the removed flag tells the difference.
    const auto again = mine.remove("Inverter", changed->revision);
    EXPECT_TRUE(again->outcome.done());
    EXPECT_FALSE(again->removed);

    // Saving over a profile deleted elsewhere asks too; forced, it is written again.
    const auto removed = mine.save("Inverter", value_of(R"({"v": 4})"), changed->revision, false);
    // A revision was expected but there is no file, so this is neither Changed nor Exists, and
    // there is no current revision to return.
    EXPECT_EQ(removed->conflict, Conflict::Removed);
    EXPECT_EQ(removed->revision, std::nullopt);
    EXPECT_FALSE(fs::exists(dir.path / "Inverter.json"));
    // Force passes over both kinds of conflict: here a profile that was removed, and in the next
    // line one that exists although no revision was given.
    ASSERT_TRUE(mine.save("Inverter", value_of(R"({"v": 4})"), changed->revision, true)->done());
    ASSERT_TRUE(mine.save("Meter", value_of(R"({"v": 5})"), std::nullopt, true)->done());
    EXPECT_EQ(nlohmann::json::parse(read_text(dir.path / "Meter.json"))["v"], 5);
}

TEST(ProfileStore, FilesThatAreNoProfileAreNamedAndLeftAsTheyAre) {
    TempFolder dir;
    // Each file fails in its own way. The copy is a sound profile, but its name maps to
    // Inverter.json and not to the file it is in. In big.json the padding alone reaches the limit,
    // so the text around it takes the file past it.
    const std::map<std::string, std::string> broken = {
        {"cut.json", R"({"name": "Cut", "transport": )"},
        {"nameless.json", R"({"transport": "tcp"})"},
        {"list.json", R"([{"name": "list"}])"},
        {"Copy of Inverter.json", R"({"name": "Inverter"})"},
        {"big.json", R"({"name": "big", "pad": ")" + std::string(kMaxProfileBytes, 'x') + "\"}"},
    };
    for (const auto& [file, text] : broken) write_text(dir.path / file, text);
    write_text(dir.path / "Inverter.json", R"({"name": "Inverter", "transport": "tcp"})");
    write_text(dir.path / "notes.txt", "not a profile file, not named");
    write_text(dir.path / ".Meter.json.a1b2c3", R"({"name": "Meter"})");  // another writer's temporary
    // A folder whose name ends like a profile file must be passed over, not reported.
    fs::create_directories(dir.path / "folder.json");

    ProfileStore store(dir.path);
    const ProfileListing l = store.list();
    EXPECT_EQ(names_of(l), std::vector<std::string>{"Inverter"});
    const auto skipped = skipped_of(l);
    // Equal sizes mean that only the broken files are reported: the text file, the hidden
    // temporary and the folder appear neither here nor among the profiles.
    ASSERT_EQ(skipped.size(), broken.size());
    // Only the start is compared, because the rest is the parser's own message.
    EXPECT_TRUE(skipped.at("cut.json").starts_with("not JSON: ")) << skipped.at("cut.json");
    EXPECT_EQ(skipped.at("nameless.json"), "not a profile: it has no \"name\" text");
    EXPECT_EQ(skipped.at("list.json"), "not a profile: it has no \"name\" text");
    EXPECT_EQ(skipped.at("Copy of Inverter.json"), "it holds the profile \"Inverter\", which is kept as Inverter.json");
    EXPECT_NE(skipped.at("big.json").find("more than 1 MiB"), std::string::npos) << skipped.at("big.json");

    // Saving another profile beside them changes none of them.
    ASSERT_TRUE(store.save("Meter", value_of("{}"), std::nullopt, false)->done());
    for (const auto& [file, text] : broken) EXPECT_EQ(read_text(dir.path / file), text) << file;
    // A save must not clear away another writer's temporary, which may still be in use.
    EXPECT_EQ(read_text(dir.path / ".Meter.json.a1b2c3"), R"({"name": "Meter"})");

    // A profile too large to read back is not written.
    const auto huge = store.save("Huge", value_of(R"({"pad": ")" + std::string(kMaxProfileBytes, 'x') + "\"}"),
                                 std::nullopt, false);
    // Refused before anything is written. Otherwise the store would create a file that its own
    // listing then skips.
    EXPECT_FALSE(huge.ok());
    EXPECT_FALSE(fs::exists(dir.path / "Huge.json"));
    // A folder not made yet lists nothing and names nothing.
    const ProfileListing none = ProfileStore(dir.path / "none").list();
    EXPECT_TRUE(none.profiles.empty() && none.skipped.empty());
}

TEST(ProfileStore, TheMoveWritesNewNamesOnlyAndKeepsWhatIsOnDisk) {
    TempFolder dir;
    ProfileStore store(dir.path);
    write_text(dir.path / "Meter.json", R"({"name": "Meter", "transport": "rtu", "addresses": "offset"})");
    const std::string meter = read_text(dir.path / "Meter.json");
    // The entries in turn: a name already on disk with other content, a new name, no name at all,
    // a name that looks like a path, and an empty name.
    const std::vector<json::Value> stored = {
        value_of(R"({"name": "Meter", "transport": "tcp"})"),
        // Stored before offsets: moved exactly as it was, the page converts it on load.
        value_of(R"({"name": "Inverter", "transport": "tcp", "blocks": [{"address": 40001}]})"),
        value_of(R"({"transport": "tcp"})"),
        value_of(R"({"name": "../../escape"})"),
        value_of(R"({"name": ""})"),
    };
    const auto r = store.import(stored);
    ASSERT_TRUE(r.ok()) << r.error();
    // One bad entry does not stop the others: the path-like name after the nameless entry is still
    // moved.
    EXPECT_EQ(r->moved, (std::vector<std::string>{"Inverter", "../../escape"}));
    EXPECT_EQ(r->kept, std::vector<std::string>{"Meter"});
    // The size is checked first because both entries are indexed. An entry without a name is
    // reported with an empty one.
    ASSERT_EQ(r->refused.size(), 2u);
    EXPECT_EQ(r->refused[0].name, "");
    EXPECT_EQ(r->refused[1].reason, "A profile needs a name");
    EXPECT_EQ(read_text(dir.path / "Meter.json"), meter);
    // The address 40001 arrives unconverted.
    EXPECT_EQ(nlohmann::json::parse(read_text(dir.path / "Inverter.json")),
              nlohmann::json::parse(R"({"name": "Inverter", "transport": "tcp", "blocks": [{"address": 40001}]})"));
    // The slashes are encoded along with the first dot, so the name stays a single file inside the
    // folder.
    EXPECT_TRUE(fs::exists(dir.path / "%2E.%2F..%2Fescape.json"));
    // This is where the raw name would have led, two levels above the folder.
    EXPECT_FALSE(fs::exists(dir.path.parent_path().parent_path() / "escape.json"));

    // Run again (a second window starting with the same old storage): nothing is written.
    const auto twice = store.import(stored);
    EXPECT_TRUE(twice->moved.empty());
    // The two profiles moved by the first run now count as kept, in the order in which they were
    // passed in. The refused entries are refused again and so do not appear here.
    EXPECT_EQ(twice->kept, (std::vector<std::string>{"Meter", "Inverter", "../../escape"}));
}

// The commands as a script reaches them: quorvik-headless in a home of its own.
TEST(ProfileCommands, WorkThroughTheHeadlessHostInTheSettingsFolder) {
    TempFolder dir;
    const fs::path config = dir.path / "config";
    // The host takes its settings folder from this variable, so the test never touches the
    // settings of whoever runs it. The folder does not exist yet and is made by the first save.
    test::ChildProcess child({QV_HEADLESS_BIN}, {"XDG_CONFIG_HOME=" + config.string()});
    ASSERT_TRUE(child.started());
    // One request at a time: calls run concurrently, and these depend on each other.
    auto ask = [&](const std::string& line) {
        child.write(line + "\n");
        // The time limit keeps a silent host from blocking the test. Without a reply the caller
        // gets a null document, and its comparisons fail.
        auto reply = child.read_line(10s);
        EXPECT_TRUE(reply.has_value()) << line;
        return reply ? nlohmann::json::parse(*reply) : nlohmann::json();
    };
    const std::string folder = (config / "quorvik" / "profiles").string();
    auto saved = ask(R"({"id": 1, "cmd": "profile_save", "args": {"name": "Inverter", "profile": {"transport": "tcp"}}})");
    // Fatal, because the revision read next is needed for the later comparisons.
    ASSERT_EQ(saved["ok"]["saved"], true) << saved;
    const std::string revision = saved["ok"]["revision"];
    EXPECT_TRUE(fs::exists(fs::path(folder) / "Inverter.json"));

    auto again = ask(R"({"id": 2, "cmd": "profile_save", "args": {"name": "Inverter", "profile": {"transport": "rtu"}, "expect_revision": null}})");
    // A null revision means the same as none: the profile is expected to be new. The conflict
    // comes back under "ok", since the command itself worked.
    EXPECT_EQ(again["ok"], (nlohmann::json{{"saved", false}, {"conflict", "exists"}, {"revision", revision}}));

    auto listed = ask(R"({"id": 3, "cmd": "profile_list"})");
    EXPECT_EQ(listed["ok"]["folder"], folder);
    // The name was not part of the profile sent, but the saved one contains it.
    EXPECT_EQ(listed["ok"]["profiles"],
              nlohmann::json::parse(R"([{"name": "Inverter", "revision": ")" + revision +
                                    R"(", "profile": {"name": "Inverter", "transport": "tcp"}}])"));
    EXPECT_EQ(listed["ok"]["skipped"], nlohmann::json::array());

    auto moved = ask(R"({"id": 4, "cmd": "profile_import", "args": {"profiles": [{"name": "Inverter"}, {"name": "Meter"}]}})");
    EXPECT_EQ(moved["ok"], (nlohmann::json{{"folder", folder}, {"moved", {"Meter"}}, {"kept", {"Inverter"}}, {"refused", nlohmann::json::array()}}));

    auto stale = ask(R"({"id": 5, "cmd": "profile_delete", "args": {"name": "Meter", "expect_revision": "0-0"}})");
    // The refused delete leaves Meter in place, so the next request, which gives no revision and
    // is therefore not checked against one, still has something to delete.
    EXPECT_EQ(stale["ok"]["conflict"], "changed") << stale;
    auto deleted = ask(R"({"id": 6, "cmd": "profile_delete", "args": {"name": "Meter"}})");
    EXPECT_EQ(deleted["ok"], (nlohmann::json{{"deleted", true}}));

    struct Refusal {
        const char* line;
        const char* error;
    };
    // In the first line only the profile is at fault: "../x" is a valid name that would be
    // encoded, but a list is no profile. The other two fail on the name alone.
    const Refusal refusals[] = {
        {R"({"id": 7, "cmd": "profile_save", "args": {"name": "../x", "profile": []}})",
         "invalid args `profile` for command `profile_save`: invalid type: sequence, expected a map"},
        {R"({"id": 8, "cmd": "profile_save", "args": {"name": "..", "profile": {}}})", "\"..\" cannot be a profile name"},
        {R"({"id": 9, "cmd": "profile_delete", "args": {"name": ""}})", "A profile needs a name"},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(ask(r.line)["err"], r.error) << r.line;
    // One listing covers all that went before: the deleted profile is gone, the refused commands
    // left no file, and the lock file remains.
    EXPECT_EQ(files_in(fs::path(folder)), (std::vector<std::string>{".lock", "Inverter.json"}));
    // The end of its input is the host's signal to stop, and it must then exit with 0 within the
    // time limit.
    child.close_stdin();
    EXPECT_EQ(child.wait(10s), 0);
}

}  // namespace
}  // namespace qv
