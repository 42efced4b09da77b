#pragma once
// How many masters are connected to the TCP slave, from the kernel's socket tables
// (/proc/net/tcp and tcp6): the slave server keeps no count of its own.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::sim {

// Established sockets whose local port is `port`; nothing when neither table reads.
std::optional<std::size_t> established_connections(std::uint16_t port);

// The same count over one table's text (the format of /proc/net/tcp).
std::size_t count_established(std::string_view table, std::uint16_t port);

}  // namespace qv::sim
