/*
 * Checks the name a download is saved under and which addresses may become downloads. Folder
 * contents are simulated by a callback, so nothing touches the disk.
 */
#include "app/shell/download_name.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

TEST(DownloadName, KeepsTheSuggestionUntilItIsTaken) {
    std::set<std::string> files;
    // Captures the set by reference, so each reassignment of files below changes what counts as
    // taken.
    auto taken = [&](const std::string& n) { return files.count(n) > 0; };
    EXPECT_EQ(download_file_name("modbus-blocks.csv", taken), "modbus-blocks.csv");
    // The number goes before the extension, and (1) is taken as well, so the search moves on to
    // (2).
    files = {"modbus-blocks.csv", "modbus-blocks (1).csv"};
    EXPECT_EQ(download_file_name("modbus-blocks.csv", taken), "modbus-blocks (2).csv");
    // A leading dot starts a name, not an extension, so the number follows ".hidden" as a whole.
    files = {"notes", ".hidden"};
    EXPECT_EQ(download_file_name("notes", taken), "notes (1)");
    EXPECT_EQ(download_file_name(".hidden", taken), ".hidden (1)");
}

TEST(DownloadName, NeverLeavesTheFolder) {
    auto free = [](const std::string&) { return false; };
    EXPECT_EQ(download_file_name("../../etc/passwd", free), "passwd");
    EXPECT_EQ(download_file_name("a\\b.csv", free), "b.csv");
    EXPECT_EQ(download_file_name("dir/", free), "download");
    EXPECT_EQ(download_file_name("..", free), "download");
    EXPECT_EQ(download_file_name("", free), "download");
}

TEST(DownloadName, OnlyThePagesOwnBlobsAreDownloads) {
    EXPECT_TRUE(is_app_blob_uri("blob:app://localhost/3f1c-77"));
    EXPECT_FALSE(is_app_blob_uri("blob:http://127.0.0.1/3f1c"));
    EXPECT_FALSE(is_app_blob_uri("blob:app://localhost.evil/x"));
    EXPECT_FALSE(is_app_blob_uri("app://localhost/index.html"));
    EXPECT_FALSE(is_app_blob_uri("data:text/csv,a"));
}

}  // namespace
}  // namespace qv::shell
