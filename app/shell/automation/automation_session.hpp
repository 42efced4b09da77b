#pragma once
// WebDriver support for the test binary: allows automation on the context and hands
// the window's view to the session that WebKitWebDriver starts.
#include "app/shell/shell.hpp"

namespace qv::shell {

bool enable_automation(ShellParts& parts);

}  // namespace qv::shell
