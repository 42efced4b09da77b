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
    void push(std::string path);
    Chooser chooser();

private:
    std::mutex mutex_;
    std::deque<std::string> paths_;
};

}  // namespace qv::shell
