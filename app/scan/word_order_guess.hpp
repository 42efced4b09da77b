#pragma once
// Which word order (and, when the type is not given, which type) makes the most sense of
// register words a device sent: every reading is scored for plausibility. A value that is
// not a number or is denormal is rejected; then magnitude, known quantities (mains
// frequency, phase voltages) and, with several polls, how smoothly it moved between them.
// Pure: words in, a ranking out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modbus/types/records.hpp"
#include "platform/result.hpp"

namespace qv::scan {

struct OrderGuess {
    modbus::RegisterType type = modbus::RegisterType::Float32;
    modbus::Endianness order = modbus::Endianness::Big;
    double value = 0;  // the latest poll's, decoded this way
    double score = 0;  // 0 for a rejected reading; higher is more plausible
    std::string reason;
    bool best = false;  // the first of the ranking, unless every reading is rejected
};

// samples: one poll's words each, oldest first, all of one length (1, 2 or 4 words, or the
// type's). type: the only type ranked; without it every type of that width. A 16-bit type
// reads the same in every order and is ranked once.
Result<std::vector<OrderGuess>> guess_word_order(const std::vector<std::vector<std::uint16_t>>& samples,
                                                 std::optional<modbus::RegisterType> type);

}  // namespace qv::scan
