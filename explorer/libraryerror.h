// The display of a failed library call, and of the program's own failures.
#ifndef EXPLORER_LIBRARYERROR_H
#define EXPLORER_LIBRARYERROR_H

#include "texts.h"

#include <cstdint>

namespace explorer {

// Shows the library's message for code (language 0) under "QTB Error", or "Unknown error." under
// "Error" when the library has no message for it; error icon, OK button.
void showLibraryError(uint32_t code);

// Shows the text of id under "Error"; error icon, OK button.
void showError(TextId text);

} // namespace explorer

#endif
