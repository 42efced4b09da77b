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
    const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Err{"Could not make " + folder.string() + ": " + ec.message()};
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Err{failed("Could not write in", folder, errno)};
    const auto give_up = [&](const char* what) {
        const int code = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Err{failed(what, path, code)};
    };
    ::fchmod(fd, 0644);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up("Could not write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return give_up("Could not write");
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

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Err{failed("Could not open", path, errno)};
    std::string out;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return Err{failed("Could not read", path, code)};
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            ::close(fd);
            return Err{"Could not open " + path.string() + ": larger than " + std::to_string(max_bytes) + " bytes"};
        }
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace qv
