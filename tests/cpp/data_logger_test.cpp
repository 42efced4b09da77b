// The data logger through the command layer, as the page calls it: the file's header
// and rows, numbered files on a change of columns, and the failures that must stop it
// with a reason (a full filesystem, a removed folder, an unwritable path).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "app/commands/data_logger.hpp"
#include "app/worker_pool.hpp"
#include "support/dispatch_helpers.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::call;

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string quoted(const std::string& s) { return Json(s).dump(); }

struct DataLoggerCommands : ::testing::Test {
    test::RecordingSink sink;
    WorkerPool pool{2};
    AppState state;
    Dispatcher d{pool, state, sink};
    fs::path dir;

    void SetUp() override {
        char tmpl[] = "/tmp/quorvik-logger-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    CommandResult start(const std::string& path, const char* columns) {
        return call(d, "logger_start", R"({"path": )" + quoted(path) + R"(, "columns": )" + columns + "}");
    }
    CommandResult append(std::uint64_t t, const char* cells) {
        return call(d, "logger_append", R"({"time_ms": )" + std::to_string(t) + R"(, "cells": )" + cells + "}");
    }
    Json status() { return *call(d, "logger_stop", "{}"); }
};

TEST_F(DataLoggerCommands, WritesHeaderAndOneRowPerPollAndReportsTheCount) {
    const auto path = (dir / "plant.csv").string();
    auto started = start(path, R"(["Voltage L1", "Mode, raw", "Name"])");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, (Json{{"device", "default"}, {"running", true}, {"file", path}, {"rows", 0}}));

    // 2026-01-02 03:04:05.006 UTC.
    const std::uint64_t t = 1767323045006;
    ASSERT_TRUE(append(t, R"(["230.5", "7", "a \"b\""])"));
    auto second = append(t + 100, R"(["231", null, "x"])");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ((*second)["rows"], 2);

    // Flushed with every row: the file holds both while the logger still runs.
    const std::string text = read_file(path);
    std::istringstream lines(text);
    std::string header, row1, row2;
    std::getline(lines, header);
    std::getline(lines, row1);
    std::getline(lines, row2);
    EXPECT_EQ(header, R"(timestamp,Voltage L1,"Mode, raw",Name)");
    EXPECT_TRUE(std::regex_match(row1, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.006[+-]\d\d:\d\d,230\.5,7,"a ""b""")")))
        << row1;
    EXPECT_TRUE(std::regex_match(row2, std::regex(R"(.*\.106[+-]\d\d:\d\d,231,,x)"))) << row2;

    EXPECT_EQ(status(), (Json{{"device", "default"}, {"running", false}, {"file", path}, {"rows", 2}}));
    auto late = append(t, R"(["1", "2", "3"])");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "Data logger is not running");
}

// A spreadsheet runs a cell that starts with = + - @ (or a tab or CR) as a formula; such
// a cell is kept as text with a leading apostrophe, and numbers stay numbers.
TEST(CsvCell, FormulaLikeCellsAreKeptAsTextAndNumbersStayNumbers) {
    const std::pair<const char*, const char*> cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", R"c("'=HYPERLINK(""http://x"",""y"")")c"},
        {"+1+cmd|' /C calc'!A0", R"c("'+1+cmd|' /C calc'!A0")c"},
        {"-2+3", R"c("'-2+3")c"},
        {"@SUM(A1)", R"c("'@SUM(A1)")c"},
        {"\tx", "\"'\tx\""},
        {"-12.5", "-12.5"},
        {"+3", "+3"},
        {"-1e5", "-1e5"},
        {"Voltage = L1", "Voltage = L1"},
        {"a,b", R"c("a,b")c"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(csv_cell(in), out) << in;
}

TEST_F(DataLoggerCommands, APathWithANulIsRefusedAndNothingIsWritten) {
    const std::string path = (dir / "plant.csv").string();
    const std::string args = R"({"path": ")" + path + R"(\u0000.evil", "columns": ["a"]})";
    auto r = call(d, "logger_start", args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Data logger: the file name holds a NUL character");
    EXPECT_FALSE(fs::exists(path));
}

TEST(Iso8601Local, CarriesTheDateTimeAndTheZoneOffset) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    struct Case {
        const char* tz;
        const char* expected;
    };
    for (const Case c : {Case{"UTC0", "2026-01-02T03:04:05.006+00:00"}, Case{"<+0530>-5:30", "2026-01-02T08:34:05.006+05:30"},
                         Case{"<-03>3", "2026-01-02T00:04:05.006-03:00"}}) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        EXPECT_EQ(iso8601_local(1767323045006), c.expected) << c.tz;
    }
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

TEST_F(DataLoggerCommands, OtherColumnsStartTheNextNumberedFileSkippingTakenNames) {
    const auto first = (dir / "run.csv").string();
    ASSERT_TRUE(start(first, R"(["A"])"));
    ASSERT_TRUE(append(1000, R"(["1"])"));
    // The same columns keep the file.
    auto same = call(d, "logger_roll", R"({"columns": ["A"]})");
    ASSERT_TRUE(same);
    EXPECT_EQ((*same)["file"], first);

    std::ofstream(dir / "run-2.csv") << "someone else's\n";
    auto rolled = call(d, "logger_roll", R"({"columns": ["A", "B"]})");
    ASSERT_TRUE(rolled) << rolled.error();
    EXPECT_EQ(*rolled, (Json{{"device", "default"}, {"running", true}, {"file", (dir / "run-3.csv").string()}, {"rows", 0}}));
    ASSERT_TRUE(append(2000, R"(["1", "2"])"));
    EXPECT_EQ(read_file(dir / "run-2.csv"), "someone else's\n");
    EXPECT_EQ(read_file(first).substr(0, 12), "timestamp,A\n");
    EXPECT_EQ(read_file(dir / "run-3.csv").substr(0, 14), "timestamp,A,B\n");

    // A mismatch is refused without stopping.
    auto short_row = append(3000, R"(["1"])");
    ASSERT_FALSE(short_row);
    EXPECT_EQ(short_row.error(), "Data logger: 1 values for 2 columns");
    EXPECT_EQ(status()["rows"], 1);
}

TEST(NumberedPath, NumbersBeforeTheExtension) {
    EXPECT_EQ(numbered_path("/a/b.csv", 1), "/a/b.csv");
    EXPECT_EQ(numbered_path("/a/b.csv", 2), "/a/b-2.csv");
    EXPECT_EQ(numbered_path("/a.d/b", 3), "/a.d/b-3");
    EXPECT_EQ(numbered_path("/a/.hidden", 2), "/a/.hidden-2");
}

TEST_F(DataLoggerCommands, FailedWritesStopTheLoggerWithTheReason) {
    // A full filesystem: the first flush fails.
    auto full = start("/dev/full", R"(["A"])");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "Data logger stopped: cannot write /dev/full: No space left on device");
    EXPECT_FALSE(status()["running"]);

    // The folder removed under a running logger: the next row reports it and stops.
    const auto sub = dir / "gone";
    fs::create_directory(sub);
    const auto path = (sub / "values.csv").string();
    ASSERT_TRUE(start(path, R"(["A"])"));
    ASSERT_TRUE(append(1000, R"(["1"])"));
    fs::remove_all(sub);
    auto removed = append(2000, R"(["2"])");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), "Data logger stopped: " + path + " is no longer there (its folder was removed or renamed)");
    EXPECT_EQ(status(), (Json{{"device", "default"}, {"running", false}, {"file", path}, {"rows", 1}}));

    // A folder that does not exist.
    auto missing = start((dir / "nope" / "x.csv").string(), R"(["A"])");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Data logger stopped: cannot write " + (dir / "nope" / "x.csv").string() +
                                   ": No such file or directory");
}

}  // namespace
}  // namespace qv
