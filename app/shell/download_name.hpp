#pragma once
// Where a download from the page is stored: the user's Downloads folder, under the name
// the page suggested, made unique the way browsers do ("name (1).csv") instead of
// overwriting an earlier file.
#include <functional>
#include <string>
#include <string_view>

namespace qv::shell {

// The file name to store under: the last path element of `suggested` ("download" when
// nothing is left), with " (n)" inserted before the extension while `taken` says so.
std::string download_file_name(std::string_view suggested, const std::function<bool(const std::string&)>& taken);

// True for blob URLs the page itself made (blob:app://localhost/...): those are its downloads.
bool is_app_blob_uri(std::string_view uri);

}  // namespace qv::shell
