#pragma once
// Closed-loop Modbus TCP load: each connection keeps exactly one Read Holding Registers
// request in flight and sends the next as soon as the answer is complete. Connections
// are spread over `threads` threads, each with its own epoll set. With one thread this is
// the single-threaded generator: one loop drives every connection, as a master polling
// many devices from one event loop does, so the server sees requests arrive in bursts
// from one sender and each answer's latency includes the others' turns.
#include <cstdint>
#include <string>

namespace bench {

struct LoadSpec {
    std::uint16_t port = 0;
    int connections = 1;
    int threads = 1;  // 1: the single-threaded generator
    std::uint16_t start = 0;
    std::uint16_t count = 10;
    double warmup_s = 0.5;   // answers in this time are not counted
    double measure_s = 2.0;
};

struct LoadResult {
    std::uint64_t answers = 0;  // within the measured time
    double per_second = 0;
    double p50_us = 0;
    double p99_us = 0;
    std::uint64_t bad = 0;      // answers with a wrong header, code or size
    std::string error;          // set when the run could not be made
};

LoadResult run_load(const LoadSpec& load);

}  // namespace bench
