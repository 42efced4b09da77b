#pragma once
// Loopback listeners, temporary directories and a controlled program search path for the
// scanner's tests. Everything stays on 127.0.0.0/8.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/asio.hpp"

namespace qv::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvik-scan-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Writes dir/arp as a shell script; only shell built-ins are usable, PATH may hold nothing else.
inline void write_fake_arp(const std::string& dir, const std::string& body, bool executable = true) {
    const std::string file = dir + "/arp";
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), executable ? 0755 : 0644);
}

// Sets an environment variable for the scope; the scan reads them when it starts.
class EnvGuard {
public:
    EnvGuard(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~EnvGuard() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The program search path, where the scan looks for "arp".
struct PathGuard : EnvGuard {
    explicit PathGuard(const std::string& path) : EnvGuard("PATH", path) {}
};

// The neighbour table the scan reads instead of the kernel's.
struct NeighbourTableGuard : EnvGuard {
    explicit NeighbourTableGuard(const std::string& file) : EnvGuard("QUORVIK_NEIGHBOUR_TABLE", file) {}
};

// A socket listening on a loopback address; connections complete in the kernel's queue
// without being accepted, unless the test accepts them.
class Listener {
public:
    // A negative backlog binds without listening.
    Listener(const std::string& address, std::uint16_t port, int backlog = 16) : acceptor_(io_) {
        boost::system::error_code ec;
        const asio::ip::tcp::endpoint ep(asio::ip::make_address(address), port);
        acceptor_.open(ep.protocol(), ec);
        if (!ec) acceptor_.bind(ep, ec);
        if (!ec && backlog >= 0) acceptor_.listen(backlog, ec);
        ok_ = !ec;
    }
    bool ok() const { return ok_; }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    asio::ip::tcp::acceptor& acceptor() { return acceptor_; }
    asio::io_context& io() { return io_; }

private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    bool ok_ = false;
};

// Listeners on every address given, all on one port that was free on each.
inline std::vector<std::unique_ptr<Listener>> listen_on_one_port(const std::vector<std::string>& addresses,
                                                                 int backlog = 16) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::vector<std::unique_ptr<Listener>> all;
        all.push_back(std::make_unique<Listener>(addresses.at(0), 0, backlog));
        if (!all.back()->ok()) continue;
        const std::uint16_t port = all.back()->port();
        for (std::size_t i = 1; i < addresses.size(); ++i) {
            all.push_back(std::make_unique<Listener>(addresses[i], port, backlog));
            if (!all.back()->ok()) break;
        }
        if (all.size() == addresses.size() && all.back()->ok()) return all;
    }
    return {};
}

// A port on which nothing listened a moment ago, on any address: binding the wildcard
// address conflicts with every socket bound to that port. Bound only, never listening.
inline std::uint16_t unused_port() {
    Listener l("0.0.0.0", 0, -1);
    return l.ok() ? l.port() : 1;
}

}  // namespace qv::test
