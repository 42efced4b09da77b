#pragma once
// Closing the window (the window manager's close, or the page's Ctrl+Q through it) asks
// the page first: the shell calls the page's close hook, which keeps the work and answers
// "close" (close now) or "asking" (it shows a question; the page closes the window itself
// later, or not, on the "quorvikWindow" handler). A page that does not answer within a
// few seconds, or cannot (not loaded, its process gone), does not keep the window open.
//   page hook: window.__quorvikCloseRequested() -> Promise<"close" | "asking">
//   {"op":"close"}  closes the window now: {"ok":null}
//   {"op":"quit"}   as the window manager's close, the same question first: {"ok":null}
#include <webkit2/webkit2.h>

namespace qv::shell {

inline constexpr const char* kWindowHandler = "quorvikWindow";
inline constexpr const char* kCloseHookGlobal = "__quorvikCloseRequested";
// How long the page has to answer the hook; its own writes are bounded below this.
inline constexpr unsigned kCloseAnswerMs = 3000;

// Main thread; lives for the rest of the process.
bool attach_close_request(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content);

}  // namespace qv::shell
