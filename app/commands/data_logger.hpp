#pragma once
// The data logger's file: a CSV with a header of column names, then one row per poll
// (ISO 8601 local time with its offset, then one cell per column). Every row is flushed
// as it is written, so a crash loses at most the row being written. A write that fails,
// or a file whose path no longer leads to it (its folder removed or renamed), stops the
// logger with the reason; it never goes on writing into nothing.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/result.hpp"

namespace qv {

struct LoggerStatus {
    bool running = false;
    std::string file;        // the file being written, or the last one
    std::uint64_t rows = 0;  // rows in that file
};

class DataLogger {
public:
    DataLogger() = default;
    DataLogger(const DataLogger&) = delete;
    DataLogger& operator=(const DataLogger&) = delete;
    ~DataLogger();

    // Starts a new file at path (replacing one there) with the given header; a running
    // logger is stopped first.
    Result<LoggerStatus> start(const std::string& path, std::vector<std::string> columns);
    // One row; cells are written as given (quoted where CSV needs it), absent ones empty.
    Result<LoggerStatus> append(std::uint64_t time_ms, const std::vector<std::optional<std::string>>& cells);
    // Other columns start the next numbered file beside the first ("x.csv", "x-2.csv",
    // ...); the same columns change nothing.
    Result<LoggerStatus> roll(std::vector<std::string> columns);
    LoggerStatus stop();
    LoggerStatus status() const;

private:
    Result<void> open(const std::string& path);
    Result<void> write_line(const std::string& line);
    Err fail(const std::string& reason);
    void close();

    std::FILE* file_ = nullptr;
    std::string first_path_;
    std::string path_;
    unsigned number_ = 1;
    std::vector<std::string> columns_;
    std::uint64_t rows_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// Milliseconds since the epoch as local time: "2026-12-21T06:34:19.123+01:00".
std::string iso8601_local(std::uint64_t time_ms);
// A CSV cell: quoted when it holds a comma, a quote or a line break.
std::string csv_cell(const std::string& text);
// "dir/name.csv" numbered n: "dir/name-n.csv" (n > 1); a name without an extension gets "-n".
std::string numbered_path(const std::string& path, unsigned n);

}  // namespace qv
