#pragma once
// Test-only page-to-back-end calls for the window's tests and benchmark, on their own
// message handler ("quorvikTest") so the command table stays what the product offers.
//   {"op":"emit","event":name,"count":n,"payload":{...}}  emits n events from a worker
//   thread, each payload with "seq" set to 0..n-1; answers {"ok":n} once all are emitted.
//   {"op":"answer-chooser","paths":[...]}  queues the answers of the next file choosers
//   ("" cancels); answers {"ok":n}, the number of answers waiting now.
//   {"op":"close-window"}  closes the window as the window manager's close button does
//   (there is no window manager under Xvfb); answers {"ok":null} at once.
#include "app/shell/automation/chooser_answers.hpp"
#include "app/shell/shell.hpp"

namespace qv::shell {

bool install_test_hooks(ShellParts& parts, ChooserAnswers& answers);

}  // namespace qv::shell
