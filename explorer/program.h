// The program's entry, apart from main(): visual styles, the main window, the event loop and
// the last-resort error box.
#ifndef EXPLORER_PROGRAM_H
#define EXPLORER_PROGRAM_H

#include "form.h"

#include <functional>
#include <memory>

namespace explorer {

// Settings of the program's own process, made before anything else: a write past the file size
// limit fails with EFBIG (which the CSV writer reports as a write error, keeping whole lines)
// instead of raising SIGXFSZ, which would end the program.
void prepareProcess();

// Enables the visual styles, creates the main window with makeMainWindow and runs the event loop
// until the window is closed; returns 0 then. An exception of any kind from these steps is shown
// with its full text under "Fatal Error" (error icon, OK) and the result is 1; a window whose
// construction fails is never shown. Needs the QApplication.
int runProgram(const std::function<std::unique_ptr<forms::Form>()>& makeMainWindow);

} // namespace explorer

#endif
