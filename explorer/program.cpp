/*
 * Prepares the process and runs the main window, turning any escaping exception into a fatal error
 * box.
 */
#include "program.h"

#include "application.h"
#include "handlers.h"
#include "messagebox.h"

#include <csignal>

namespace explorer {

void prepareProcess()
{
    // Ignoring SIGXFSZ makes an oversized write fail with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

int runProgram(const std::function<std::unique_ptr<forms::Form>()>& makeMainWindow)
{
    try {
        forms::enableVisualStyles();
        const std::unique_ptr<forms::Form> mainWindow = makeMainWindow();
        return forms::run(*mainWindow); // 0 once the window is closed
    } catch (...) {
        forms::msgBox(forms::exceptionText(std::current_exception()), "Fatal Error",
                      forms::MessageBoxButtons::OK, forms::MessageBoxIcon::Error);
        return 1;
    }
}

} // namespace explorer
