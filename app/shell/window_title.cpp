/*
 * Tests for null before reading the first character, then copies the title.
 */
#include "app/shell/window_title.hpp"

namespace qv::shell {

std::string window_title_for(const char* page_title) {
    if (page_title == nullptr || *page_title == '\0') return kProgramTitle;
    return page_title;
}

}  // namespace qv::shell
