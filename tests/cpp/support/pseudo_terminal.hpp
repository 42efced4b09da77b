#pragma once
// Pseudo-terminals for serial-line tests; no hardware is touched.
//  - PseudoTerminal: one pair owned by the test. The program opens the terminal side by
//    its name; the test reads and writes the other side, and reads back the line
//    settings the program set (Linux keeps the baud rate of a pseudo-terminal and drops
//    its parity flag).
//  - SocatLink: two terminals joined by socat, so that the program sits on one and an
//    independent peer (pymodbus through pyserial) on the other.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace qv::test {

class PseudoTerminal {
public:
    PseudoTerminal();  // records a test failure when none can be made
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& name() const { return name_; }  // /dev/pts/N

    void write(const std::vector<std::uint8_t>& bytes);
    // What arrives within the limit; stops early once `at_least` bytes are in.
    std::vector<std::uint8_t> read(std::chrono::milliseconds limit, std::size_t at_least = SIZE_MAX);
    // The baud rate the terminal side is set to, as a number (0 if unknown).
    unsigned baud_rate() const;
    // Closes the test's side: the program's side then reads as a line that went away.
    void hang_up();

private:
    int master_ = -1;
    int keep_open_ = -1;  // the terminal side, held so the pair stays usable between opens
    std::string name_;
};

class SocatLink {
public:
    SocatLink();  // records a test failure when the link does not come up
    ~SocatLink();

    bool ok() const { return ok_; }
    std::string ours() const { return (dir_ / "ours").string(); }
    std::string theirs() const { return (dir_ / "theirs").string(); }

private:
    std::filesystem::path dir_;
    std::unique_ptr<ChildProcess> socat_;
    bool ok_ = false;
};

// A fresh empty directory under the system's temp directory.
std::filesystem::path make_temp_dir(const std::string& prefix);

}  // namespace qv::test
