#include "app/commands/data_logger.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include <sys/stat.h>

namespace qv {

namespace {

std::string errno_text(int e) { return std::strerror(e); }

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string iso8601_local(std::uint64_t time_ms) {
    const std::time_t seconds = static_cast<std::time_t>(time_ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    char zone[8];
    std::strftime(zone, sizeof zone, "%z", &local);  // +hhmm
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03u%.3s:%.2s", stamp, static_cast<unsigned>(time_ms % 1000), zone, zone + 3);
    return out;
}

// A number, such as "-12.5" or "+3", that a spreadsheet reads as the number it is.
bool plain_number(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// A cell a spreadsheet would run as a formula (a tag named "=HYPERLINK(...)"): kept as
// text with a leading apostrophe, the form those tools read as "this is text".
bool formula_like(const std::string& text) {
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
           !plain_number(text);
}

std::string csv_cell(const std::string& text) {
    const bool formula = formula_like(text);
    if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = formula ? "\"'" : "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string numbered_path(const std::string& path, unsigned n) {
    if (n <= 1) return path;
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const bool has_ext = dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
    const std::string suffix = "-" + std::to_string(n);
    return has_ext ? path.substr(0, dot) + suffix + path.substr(dot) : path + suffix;
}

DataLogger::~DataLogger() { close(); }

void DataLogger::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

Err DataLogger::fail(const std::string& reason) {
    close();
    return Err{"Data logger stopped: " + reason};
}

Result<void> DataLogger::open(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return Err{"cannot write " + path + ": " + errno_text(errno)};
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        return Err{"cannot write " + path + ": " + errno_text(errno)};
    }
    close();
    file_ = f;
    path_ = path;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    rows_ = 0;
    std::string header = "timestamp";
    for (const auto& c : columns_) header += "," + csv_cell(c);
    return write_line(header);
}

Result<void> DataLogger::write_line(const std::string& line) {
    // Flushed per row: at a poll a second or faster that is within the second promised,
    // and a failure shows at the row that met it.
    if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) < 0 || std::fflush(file_) != 0) {
        return Err{"cannot write " + path_ + ": " + errno_text(errno)};
    }
    // Writes to a file whose folder was removed still succeed; check the path still leads to it.
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) {
        return Err{path_ + " is no longer there (its folder was removed or renamed)"};
    }
    return {};
}

Result<LoggerStatus> DataLogger::start(const std::string& path, std::vector<std::string> columns) {
    if (path.empty()) return Err{"Data logger: no file chosen"};
    // The system would stop at the first NUL and write somewhere else than asked.
    if (path.find('\0') != std::string::npos) return Err{"Data logger: the file name holds a NUL character"};
    close();
    columns_ = std::move(columns);
    first_path_ = path;
    number_ = 1;
    if (auto opened = open(path); !opened) return fail(opened.error());
    return status();
}

Result<LoggerStatus> DataLogger::append(std::uint64_t time_ms, const std::vector<std::optional<std::string>>& cells) {
    if (!file_) return Err{"Data logger is not running"};
    if (cells.size() != columns_.size()) {
        return Err{"Data logger: " + std::to_string(cells.size()) + " values for " + std::to_string(columns_.size()) +
                   " columns"};
    }
    std::string line = iso8601_local(time_ms);
    for (const auto& c : cells) line += "," + (c ? csv_cell(*c) : std::string());
    if (auto written = write_line(line); !written) return fail(written.error());
    ++rows_;
    return status();
}

Result<LoggerStatus> DataLogger::roll(std::vector<std::string> columns) {
    if (!file_) return Err{"Data logger is not running"};
    if (columns == columns_) return status();
    columns_ = std::move(columns);
    // Never over a file already there: a number is skipped when its name is taken.
    std::string next;
    do next = numbered_path(first_path_, ++number_);
    while (exists(next));
    if (auto opened = open(next); !opened) return fail(opened.error());
    return status();
}

LoggerStatus DataLogger::stop() {
    close();
    return status();
}

LoggerStatus DataLogger::status() const { return LoggerStatus{file_ != nullptr, path_, rows_}; }

}  // namespace qv
