/*
 * Keeps a locked first-in, first-out queue of paths and hands out a Chooser that takes one per
 * request.
 */
#include "app/shell/automation/chooser_answers.hpp"

#include <spdlog/spdlog.h>

namespace qv::shell {

std::size_t ChooserAnswers::push(std::string path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(std::move(path));
    return paths_.size();
}

std::size_t ChooserAnswers::waiting() {
    std::lock_guard lock(mutex_);
    return paths_.size();
}

Chooser ChooserAnswers::chooser() {
    // The returned function points back to this object, which must outlive it.
    return [this](const ChooserRequest& request, ChooserAnswer answer) {
        std::string path;
        {
            // The lock ends before the answer runs, so a callback may queue more paths without
            // deadlock.
            std::lock_guard lock(mutex_);
            if (!paths_.empty()) {
                path = std::move(paths_.front());
                paths_.pop_front();
            }
        }
        spdlog::info("chooser \"{}\" answered with \"{}\"", request.title, path);
        if (path.empty()) answer(std::nullopt);
        else answer(std::move(path));
    };
}

}  // namespace qv::shell
