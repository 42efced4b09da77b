/*
 * Checks the helpers that write, read and locate a user's files, on a real file system. The tests
 * that touch files work in a folder of their own, which is cleared before and after, and count
 * what it holds to show that a write leaves nothing extra. Reading is tried at its size limit and
 * on things that are not regular files. The last test changes the process's environment and puts
 * it back, so it must not share the process with code running at the same time that reads those
 * variables.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/user_files.hpp"

namespace {

namespace fs = std::filesystem;

// Clears the folder but does not make it, so a test either creates it or relies on the write to do
// so. The process id and the test's name keep runs and tests apart.
struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("qv-user-files-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempFolder() { fs::remove_all(path); }
    ~TempFolder() { fs::remove_all(path); }
};

// Gives an empty string for a file that cannot be opened, so a missing file shows up as a wrong
// text.
std::string text_of(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UserFiles, AtomicWriteReplacesWholeAndLeavesNoTemporaryBehind) {
    TempFolder dir;
    // Neither a nor b exists yet: the write has to make the folders on the way.
    const fs::path file = dir.path / "a" / "b" / "profile.json";
    // Longer than what replaces it, so writing over the old bytes in place would leave its tail
    // behind.
    ASSERT_TRUE(qv::write_file_atomically(file, "first, and longer than the second").ok());
    ASSERT_TRUE(qv::write_file_atomically(file, "second").ok());
    EXPECT_EQ(text_of(file), "second");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1) << "a temporary file stayed beside the written one";
}

TEST(UserFiles, FailedWriteKeepsTheOldFileAndNamesThePath) {
    TempFolder dir;
    const fs::path file = dir.path / "kept.json";
    ASSERT_TRUE(qv::write_file_atomically(file, "old").ok());
    // A folder where the file should be makes the rename fail after the temporary is written.
    const fs::path blocked = dir.path / "blocked";
    // The folder is not empty, so it cannot be replaced by a file.
    fs::create_directories(blocked / "inside");
    const auto r = qv::write_file_atomically(blocked, "new");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(blocked.string()), std::string::npos) << r.error();
    EXPECT_EQ(text_of(file), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++entries;
    // kept.json and blocked; a third entry would be the temporary of the failed write.
    EXPECT_EQ(entries, 2);
}

TEST(UserFiles, ReadRefusesAFileOverTheLimit) {
    TempFolder dir;
    const fs::path file = dir.path / "big";
    ASSERT_TRUE(qv::write_file_atomically(file, std::string(100, 'x')).ok());
    // The limit itself is allowed: 100 bytes pass with a limit of 100 and fail with 99.
    EXPECT_EQ(*qv::read_small_file(file, 100), std::string(100, 'x'));
    EXPECT_FALSE(qv::read_small_file(file, 99).ok());
    EXPECT_FALSE(qv::read_small_file(dir.path / "missing", 99).ok());
}

TEST(UserFiles, ReadRefusesWhatIsNotARegularFileWithoutWaitingOrReading) {
    TempFolder dir;
    fs::create_directories(dir.path);
    const fs::path fifo = dir.path / "fifo";
    // Opening a pipe for reading normally blocks until somebody opens it for writing, which would
    // hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<fs::path, const char*> cases[] = {
        {fifo, "not a regular file"},           // nobody writes it: opening must not wait
        {"/dev/zero", "not a regular file"},    // never ends
        {dir.path, "not a regular file"},
    };
    for (const auto& [path, why] : cases) {
        const auto r = qv::read_small_file(path, 1024);
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_NE(r.error().find(why), std::string::npos) << r.error();
    }
    const fs::path big = dir.path / "big";
    ASSERT_TRUE(qv::write_file_atomically(big, "").ok());
    // Grows the empty file to 17 MiB, 17825792 bytes, without writing them.
    fs::resize_file(big, 17 * 1024 * 1024);
    EXPECT_EQ(qv::read_small_file(big, 16 * 1024 * 1024).error(),
              "Could not open " + big.string() + ": 17825792 bytes, more than 16 MiB");
}

TEST(UserFiles, FoldersFollowTheEnvironmentAndIgnoreRelativeValues) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    const char* saved_state = std::getenv("XDG_STATE_HOME");
    // Copied, since a later setenv may invalidate what getenv returned. After this the pointers
    // are used only to tell an unset variable from an empty one.
    const std::string keep_config = saved_config ? saved_config : "";
    const std::string keep_state = saved_state ? saved_state : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ(qv::config_home(), fs::path("/tmp/cfg"));
    // A relative path does not count, so the default under the home folder applies, as it does for
    // an unset variable.
    EXPECT_EQ(qv::state_home(), fs::path(home) / ".local/state");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(qv::config_home(), fs::path(home) / ".config");
    if (saved_config) ::setenv("XDG_CONFIG_HOME", keep_config.c_str(), 1);
    // Unlike the config variable, which is already unset at this point, this one still holds the
    // test's value and has to be removed if it was not set before.
    if (saved_state) ::setenv("XDG_STATE_HOME", keep_state.c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
