#pragma once
// The test build's file chooser: no dialog, the next path a test queued (through the
// test hooks' "answer-chooser"); "" or an empty queue answers as a cancel.
#include <deque>
#include <mutex>
#include <string>

#include "app/shell/file_chooser.hpp"

namespace qv::shell {

class ChooserAnswers {
public:
    // Returns how many answers wait now.
    std::size_t push(std::string path);
    std::size_t waiting();
    Chooser chooser();

private:
    std::mutex mutex_;
    std::deque<std::string> paths_;
};

}  // namespace qv::shell
