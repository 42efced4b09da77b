#pragma once
// Files the page offers for download (CSV exports) go to ~/Downloads.
#include <webkit2/webkit2.h>

namespace qv::shell {

void store_downloads_in_user_folder(WebKitWebContext* context);

}  // namespace qv::shell
