/*
 * Runs a Python peer as a child with all steps in one JSON argument, gathers its output lines,
 * then expects exit code 0.
 */
#include "support/pymodbus_master.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "support/child_process.hpp"

namespace qv::test {

using namespace std::chrono_literals;

std::vector<nlohmann::json> run_pymodbus_steps(const std::string& script, const std::string& target,
                                               const nlohmann::json& steps, const std::string& source) {
    std::vector<std::string> argv{"/usr/bin/python3", std::string(QV_PEERS_DIR) + "/" + script, target, steps.dump()};
    if (!source.empty()) argv.push_back(source);
    ChildProcess peer(argv);
    EXPECT_TRUE(peer.started());
    std::vector<nlohmann::json> results;
    while (results.size() < steps.size()) {
        auto line = peer.read_line(10s);
        if (!line) break;
        // With exceptions off, a line that is not JSON becomes a discarded value, which still
        // takes its place, so later results keep their step's index.
        results.push_back(nlohmann::json::parse(*line, nullptr, false));
    }
    EXPECT_EQ(peer.wait(5s), 0);
    return results;
}

}  // namespace qv::test
