// quorvik: the desktop program. Takes no options.
#include "app/shell/shell.hpp"

int main() { return qv::shell::run_shell({}); }
