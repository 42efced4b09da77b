/*
 * Finds the per-user folders from the environment and reads and writes whole files with POSIX
 * calls, handing failures back as text. A write goes to a temporary file that takes the target's
 * name only as the last step, so an earlier failure leaves the target as it was. A read checks
 * type and size on the open descriptor, then counts the bytes again as they arrive.
 */
#include "platform/user_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace qv {

namespace {

std::filesystem::path home() {
    const char* h = std::getenv("HOME");
    return h != nullptr && *h != '\0' ? std::filesystem::path(h) : std::filesystem::path("/");
}

// With HOME=/home/u and the variable unset, empty or relative, a fallback of ".config" gives
// /home/u/.config.
std::filesystem::path xdg(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    // The base-directory rules ignore a relative value.
    if (v != nullptr && *v == '/') return std::filesystem::path(v);
    return home() / fallback;
}

std::string failed(const std::string& what, const std::filesystem::path& path, int code) {
    return what + " " + path.string() + ": " + std::strerror(code);
}

}  // namespace

std::filesystem::path config_home() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path state_home() { return xdg("XDG_STATE_HOME", ".local/state"); }

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    // A bare file name has an empty parent, which stands for the current folder.
    const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Err{"Could not make " + folder.string() + ": " + ec.message()};
    // Made in the target's own folder because rename() cannot cross file systems. mkstemp()
    // replaces the X's in place, so temp then holds the real name for the later unlink and rename.
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Err{failed("Could not write in", folder, errno)};
    const auto give_up = [&](const char* what) {
        // Saved first, since close() and unlink() may overwrite errno.
        const int code = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Err{failed(what, path, code)};
    };
    ::fchmod(fd, 0644);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write() may take only part: of 10000 bytes, if 4096 go out, the next call starts at
        // offset 4096 with 5904 left.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up("Could not write");
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that a crash does not leave path naming contents that had not
    // reached the disk.
    if (::fsync(fd) != 0) return give_up("Could not write");
    // Not through give_up(), which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return Err{failed("Could not write", path, code)};
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return Err{failed("Could not write", path, code)};
    }
    return {};
}

namespace {

// 2097152 reads as "2 MiB", while 1500, not a whole number of MiB, reads as "1500 bytes".
std::string amount(std::size_t bytes) {
    constexpr std::size_t mib = 1024 * 1024;
    return bytes % mib == 0 ? std::to_string(bytes / mib) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Not blocking on open: a FIFO nobody writes would wait forever. Only a regular file
    // is read, so a device such as /dev/zero is refused before a byte of it is taken.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Err{failed("Could not open", path, errno)};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return Err{failed("Could not open", path, code)};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Err{"Could not open " + path.string() + ": not a regular file"};
    }
    // A file of exactly max_bytes passes; the check also bounds the reserve() below.
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return Err{"Could not open " + path.string() + ": " + std::to_string(st.st_size) + " bytes, more than " +
                   amount(max_bytes)};
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[16384];
    // Reads until read() returns 0 instead of relying on st_size, which may be out of date by now.
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return Err{failed("Could not read", path, code)};
        }
        if (n == 0) break;
        // A file that grows while it is read is still held to the bound.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            ::close(fd);
            return Err{"Could not open " + path.string() + ": more than " + amount(max_bytes)};
        }
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace qv
