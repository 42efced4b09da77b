// The kept work through the command layer, as the page calls it, in a state folder of
// the test's own (XDG_STATE_HOME): saved whole, read back, set aside when the page could
// not read it, and the failures answered with the path.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/state_commands.hpp"
#include "app/worker_pool.hpp"
#include "platform/user_files.hpp"
#include "support/dispatch_helpers.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::call;

// Reads with the same bound as the kept work. A failure comes back as text, so a comparison shows
// the reason instead of ending the test.
std::string read_file(const fs::path& p) {
    auto text = read_small_file(p, commands::kMaxStateBytes);
    return text ? *text : "(unreadable: " + text.error() + ")";
}

std::string save_args(const std::string& text) { return Json{{"text", text}}.dump(); }

// The dispatcher is built from the pool, the state and the sink, so it is declared after them:
// members are made in this order and destroyed in reverse.
struct StateCommands : ::testing::Test {
    test::RecordingSink sink;
    WorkerPool pool{2};
    AppState state;
    Dispatcher d{pool, state, sink};
    fs::path dir;
    std::string saved_env;
    bool had_env = false;

    void SetUp() override {
        // mkdtemp writes the folder's name over the X's, so it needs a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/quorvik-state-XXXXXX";
        dir = ::mkdtemp(tmpl);
        // The value is copied before setenv, which may invalidate the pointer getenv gave. had_env
        // tells an unset variable from one that was set, so TearDown can restore either.
        if (const char* v = std::getenv("XDG_STATE_HOME")) had_env = true, saved_env = v;
        ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        if (had_env) ::setenv("XDG_STATE_HOME", saved_env.c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path kept() const { return dir / "quorvik" / "workspace.json"; }
};

TEST_F(StateCommands, SavesInTheStateFolderAndReadsTheSameTextBack) {
    auto none = call(d, "state_load", "{}");
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->is_null()) << "no file yet answers null";

    const std::string first = "{\"kind\": \"quorvik-workspace\", \"name\": \"Pumpe \xc3\xbc\"}\n";
    auto saved = call(d, "state_save", save_args(first));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, (Json{{"path", kept().string()}}));
    EXPECT_EQ(read_file(kept()), first);

    // Shorter than the first text, so a save that wrote over the old file without cutting it would
    // leave a tail. It is not JSON either: the command keeps whatever text it is given.
    ASSERT_TRUE(call(d, "state_save", save_args("second")));
    auto loaded = call(d, "state_load", "{}");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, Json("second"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(kept().parent_path())) ++entries;
    EXPECT_EQ(entries, 1) << "a temporary file stayed beside the kept work";
}

TEST_F(StateCommands, SetsAsideAFileThePageCouldNotReadReplacingAnOlderCopy) {
    const fs::path aside = dir / "quorvik" / "workspace.json.broken";
    ASSERT_TRUE(call(d, "state_save", save_args("{\"kind\": ")));
    ASSERT_TRUE(call(d, "state_set_aside", "{}"));
    // A second file under the same name, so that the next set-aside meets the copy left by the
    // first.
    ASSERT_TRUE(call(d, "state_save", save_args("not json either")));

    auto moved = call(d, "state_set_aside", "{}");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, (Json{{"path", aside.string()}}));
    EXPECT_EQ(read_file(aside), "not json either");
    EXPECT_FALSE(fs::exists(kept()));
    EXPECT_TRUE(call(d, "state_load", "{}")->is_null());

    auto nothing = call(d, "state_set_aside", "{}");
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_TRUE(nothing->is_null());
    EXPECT_EQ(read_file(aside), "not json either") << "nothing to set aside leaves the kept copy alone";
}

TEST_F(StateCommands, FailuresNameTheFileAndLeaveItAsItWas) {
    // A file over the bound is refused, not cut.
    {
        fs::create_directories(kept().parent_path());
        // Written straight to disk because state_save refuses a text this long. The end of the
        // block closes the stream, so the whole file is there before the load.
        std::ofstream big(kept());
        big << std::string(commands::kMaxStateBytes + 1, ' ');
    }
    auto large = call(d, "state_load", "{}");
    ASSERT_FALSE(large);
    EXPECT_NE(large.error().find(kept().string()), std::string::npos) << large.error();
    EXPECT_NE(large.error().find("more than 16 MiB"), std::string::npos) << large.error();

    // A folder where the file should be: neither read nor replaced.
    fs::remove(kept());
    // The inner folder keeps workspace.json from being empty, so even a plain remove could not
    // clear it away, and the check for it below shows that nothing was deleted.
    fs::create_directories(kept() / "inside");
    auto unreadable = call(d, "state_load", "{}");
    ASSERT_FALSE(unreadable);
    EXPECT_NE(unreadable.error().find(kept().string()), std::string::npos) << unreadable.error();
    auto unwritable = call(d, "state_save", save_args("x"));
    ASSERT_FALSE(unwritable);
    EXPECT_NE(unwritable.error().find(kept().string()), std::string::npos) << unwritable.error();
    EXPECT_TRUE(fs::is_directory(kept() / "inside"));

    // One byte over the bound. The folder is still in the way here, yet the error speaks of the
    // size and not of the path, so the size is judged first.
    auto too_much = call(d, "state_save", save_args(std::string(commands::kMaxStateBytes + 1, 'x')));
    ASSERT_FALSE(too_much);
    EXPECT_EQ(too_much.error(), "The work is too large to keep (more than 16 MiB)");
}

}  // namespace
}  // namespace qv
