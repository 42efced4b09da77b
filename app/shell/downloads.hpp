#pragma once
// Files the page offers for download (CSV exports) go to ~/Downloads.
#include <webkit2/webkit2.h>

#include "app/event_sink.hpp"

namespace qv::shell {

void store_downloads_in_user_folder(WebKitWebContext* context);

inline constexpr const char* kFileSavedEvent = "file-saved";
// Each finished download as a "file-saved" event {"shown": path with ~}, or
// {"error": text} for a failed one, so the page can say where it went.
void report_saved_downloads(WebKitWebContext* context, EventSink& events);

}  // namespace qv::shell
