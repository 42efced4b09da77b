/*
 * Counts the established TCP sockets on a local port by parsing the text of the kernel's socket
 * tables. established_connections reads each table whole and passes it to count_established, which
 * walks the rows and splits off the leading fields with next_field. Nothing is kept between calls,
 * so every call reads the tables afresh.
 */
#include "app/sim/open_connections.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace qv::sim {

namespace {

constexpr std::string_view kEstablished = "01";

// The next whitespace-separated field of line from pos on.
std::string_view next_field(std::string_view line, std::size_t& pos) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos) return {};
    const auto end = std::min(line.find(' ', pos), line.size());
    const auto field = line.substr(pos, end - pos);
    pos = end;
    return field;
}

}  // namespace

// Each row: "sl local_address rem_address st ...", addresses as HEXADDR:HEXPORT.
std::size_t count_established(std::string_view table, std::uint16_t port) {
    std::size_t count = 0;
    std::size_t start = table.find('\n');  // the header
    while (start != std::string_view::npos && start + 1 < table.size()) {
        const auto end = table.find('\n', start + 1);
        const auto line = table.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
        // Moved on before the row is judged, so that the continue below still advances. A last row
        // without a newline sets npos, which ends the loop.
        start = end;
        std::size_t pos = 0;
        next_field(line, pos);  // sl
        const auto local = next_field(line, pos);
        next_field(line, pos);  // rem_address
        const auto state = next_field(line, pos);
        const auto colon = local.rfind(':');
        if (colon == std::string_view::npos || state != kEstablished) continue;
        // The port is in hexadecimal: "0100007F:01F6" gives 0x01F6, which is 502. Trailing
        // characters make the row not count.
        unsigned value = 0;
        const auto hex = local.substr(colon + 1);
        const auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
        if (ec == std::errc() && ptr == hex.data() + hex.size() && value == port) ++count;
    }
    return count;
}

std::optional<std::size_t> established_connections(std::uint16_t port) {
    // Stays empty until a table opens, which keeps "unknown" apart from zero connections.
    std::optional<std::size_t> total;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(path);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        total = total.value_or(0) + count_established(text.str(), port);
    }
    return total;
}

}  // namespace qv::sim
