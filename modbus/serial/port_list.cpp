#include "modbus/serial/port_list.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>

namespace qv::modbus {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kFamilies{"ttyS", "ttyUSB", "ttyACM"};

// The family index and the number after it, for "ttyUSB12"; nullopt for other names.
std::optional<std::pair<std::size_t, unsigned long>> classify(std::string_view name) {
    for (std::size_t f = 0; f < kFamilies.size(); ++f) {
        if (!name.starts_with(kFamilies[f])) continue;
        const std::string_view digits = name.substr(kFamilies[f].size());
        unsigned long number = 0;
        const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (digits.empty() || err != std::errc{} || end != digits.data() + digits.size()) continue;
        return std::pair{f, number};
    }
    return std::nullopt;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// ttyS entries exist for every port the 8250 driver reserves; a UART type of 0 means
// no chip answered at that port.
bool real_uart(const fs::path& class_entry) {
    if (!present(class_entry / "device")) return false;
    std::ifstream type(class_entry / "type");
    int t = -1;
    if (!(type >> t)) return true;  // drivers that do not tell the type have hardware behind each port
    return t != 0;
}

// The entries of a directory; none when it cannot be read. Never throws.
std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
}

}  // namespace

std::vector<std::string> list_serial_ports(const DeviceRoots& roots) {
    // Ordered by family, then number: ttyS2 before ttyS10.
    std::set<std::tuple<std::size_t, unsigned long, std::string>> devices;
    auto consider = [&](const std::string& name, const fs::path& class_entry, bool from_sys) {
        const auto kind = classify(name);
        if (!kind) return;
        if (kind->first == 0 && (!from_sys || !real_uart(class_entry))) return;
        if (!present(roots.dev / name)) return;
        devices.emplace(kind->first, kind->second, name);
    };

    for (const auto& e : entries(roots.sys / "class" / "tty")) consider(e.filename().string(), e, true);
    // Where the kernel's tree is not visible (some containers), USB devices still show
    // by their nodes alone.
    for (const auto& e : entries(roots.dev)) {
        const std::string name = e.filename().string();
        if (!name.starts_with("ttyS")) consider(name, {}, false);
    }

    std::vector<std::string> out;
    for (const auto& [family, number, name] : devices) out.push_back((roots.dev / name).string());

    std::vector<std::string> by_id;
    for (const auto& e : entries(roots.dev / "serial" / "by-id")) {
        if (present(e)) by_id.push_back(e.string());  // a dangling link names nothing
    }
    std::sort(by_id.begin(), by_id.end());
    out.insert(out.end(), by_id.begin(), by_id.end());
    return out;
}

}  // namespace qv::modbus
