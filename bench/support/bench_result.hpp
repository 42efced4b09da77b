#pragma once
// Machine-readable figures of a benchmark, beside what it prints. When the environment
// names a file in QUORVIK_BENCH_OUT, each figure is appended to it as one JSON line:
//   {"bench":"scan","figure":"refused, no arp: median","value":2.1,"unit":"ms",
//    "anchor":"...","anchor_value":1.0,"target":"< 50 ms"}
// "anchor" and "anchor_value" are the reference measured in the same run (absent when
// there is none); "target" is the figure's goal in words (absent when there is none);
// "load" the machine's 1-minute load average when the figure was taken: the machine is
// shared, and a figure means little without it.
// Without the variable nothing is written. bench/all.sh collects these into one table.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

struct Figure {
    std::string bench;
    std::string figure;
    double value = 0;
    std::string unit;
    std::string anchor = {};  // empty: no anchor
    double anchor_value = 0;
    std::string target = {};  // empty: no target
};

namespace detail {
inline std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}
inline std::string number(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12g", v);
    return buf;
}
}  // namespace detail

inline void record(const Figure& f) {
    const char* path = std::getenv("QUORVIK_BENCH_OUT");
    if (!path || !*path) return;
    std::string line = "{\"bench\":" + detail::quoted(f.bench) + ",\"figure\":" + detail::quoted(f.figure) +
                       ",\"value\":" + detail::number(f.value) + ",\"unit\":" + detail::quoted(f.unit);
    if (!f.anchor.empty())
        line += ",\"anchor\":" + detail::quoted(f.anchor) + ",\"anchor_value\":" + detail::number(f.anchor_value);
    if (!f.target.empty()) line += ",\"target\":" + detail::quoted(f.target);
    double load[1];
    if (getloadavg(load, 1) == 1) line += ",\"load\":" + detail::number(std::round(load[0] * 100) / 100);
    line += "}\n";
    // One append of one whole line, so figures from several processes do not interleave.
    if (std::FILE* out = std::fopen(path, "a")) {
        std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
    }
}

}  // namespace bench
