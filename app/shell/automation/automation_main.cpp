// quorvik-automation: the same window and page as quorvik, for tests only. It lets
// WebKitWebDriver drive the window (which launches it with --automation; arguments are
// otherwise ignored but --software-rendering), keeps the inspector, and adds the test
// hooks; its file choosers answer with the paths the tests queue.
#include "app/shell/automation/automation_session.hpp"
#include "app/shell/automation/chooser_answers.hpp"
#include "app/shell/automation/test_hooks.hpp"
#include "app/shell/shell.hpp"
#include "app/shell/software_rendering.hpp"

int main(int argc, char** argv) {
    qv::shell::ShellOptions options;
    options.developer_extras = true;
    // WebDriver screenshots need the engine's default rendering; the product renders in
    // software (see create_web_parts), and so does this window with --software-rendering,
    // for benchmarks that measure the product's memory through WebDriver.
    options.hardware_acceleration = !qv::shell::asked_for_software_rendering(argc, argv);
    options.controlled_by_automation = true;
    qv::shell::ChooserAnswers answers;  // run_shell never returns while the window is up
    options.chooser = answers.chooser();
    options.extend = [&answers](qv::shell::ShellParts& parts) {
        return qv::shell::enable_automation(parts) && qv::shell::install_test_hooks(parts, answers);
    };
    return qv::shell::run_shell(options);
}
