#include "app/scan/neighbour_table.hpp"

#include <netdb.h>
#include <arpa/inet.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#include "app/scan/blocking_pool.hpp"

namespace qv::scan {

std::vector<std::string> parse_neighbour_table(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream lines{std::string(text)};
    std::string line;
    bool header = true;
    while (std::getline(lines, line)) {
        if (std::exchange(header, false)) continue;
        std::istringstream fields(line);
        std::string ip, hw_type, flags, hw_address;
        if (!(fields >> ip >> hw_type >> flags >> hw_address)) continue;
        if (flags == "0x0") continue;  // incomplete: nobody answered
        out.push_back(ip);
    }
    return out;
}

std::string name_of_address(const std::string& ip) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) return {};
    char host[NI_MAXHOST];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return {};
    return host;
}

namespace {

std::optional<NameTable> read_names(const std::string& path, const std::string& prefix) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    NameTable names;
    for (const auto& ip : parse_neighbour_table(text.str()))
        if (ip.starts_with(prefix)) names.insert_or_assign(ip, name_of_address(ip));
    return names;
}

// A named coroutine rather than a capturing lambda: README "g++ 12 and coroutines".
Task<std::optional<NameTable>> read_names_here(std::string path, std::string prefix) {
    co_return read_names(path, prefix);
}

}  // namespace

Task<std::optional<NameTable>> neighbour_names(std::string table_path, std::string prefix) {
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto reading = read_names_here(std::move(table_path), std::move(prefix));
    co_return co_await asio::co_spawn(blocking_pool(), std::move(reading), asio::use_awaitable);
}

}  // namespace qv::scan
