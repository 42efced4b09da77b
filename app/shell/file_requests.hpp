#pragma once
// The page's file requests, on their own message handler ("quorvikFiles"): the chooser
// picks the path and the shell does the one thing asked with it, so a path never goes
// anywhere else. Each request is a JSON text; each answer {"ok": ...} or {"err": text}.
//   {"op":"save","title","name","content","base64"?}  writes content (text, or base64
//       bytes) to the chosen file: {"ok":{"path","shown"}}
//   {"op":"open","title"}  reads the chosen file (16 MiB at most): {"ok":{"path","shown","text"}}
//   {"op":"choose","title","name"}  only the chosen path, for a file the back end will
//       write (the data logger): {"ok":{"path","shown"}}
//   {"op":"save_to","path","content"}  writes content again to a file the chooser gave
//       before (the workspace file the page keeps, across restarts too), with no chooser:
//       {"ok":{"path","shown"}}; an absolute path only
// A cancelled chooser answers {"ok":null}. "shown" is the path with ~ for the home folder.
#include <webkit2/webkit2.h>

#include "app/shell/file_chooser.hpp"

namespace qv::shell {

inline constexpr const char* kFilesHandler = "quorvikFiles";

// Main thread; lives for the rest of the process.
bool attach_file_requests(WebKitUserContentManager* content, Chooser chooser);

}  // namespace qv::shell
