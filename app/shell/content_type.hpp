#pragma once
// Content types of the page's files, by extension. Our own table rather than the
// system's MIME database, so the page behaves the same on every machine.
#include <string_view>

namespace qv::shell {

std::string_view content_type_for(std::string_view path);

}  // namespace qv::shell
