#include "libraryerror.h"

#include "common.h"
#include "strings.h"

#include "forms/messagebox.h"

#include "qtb.h"

void showLibraryError(uint32_t code)
{
    // 128 units hold every message of the library's table; the last unit stays a terminator.
    char16_t message[128] = {};
    if (QTBGetErrorMessage(code, 0, message) != 0) {
        forms::msgBox(getString(5002), getString(5001), forms::MessageBoxButtons::OK, forms::MessageBoxIcon::Error);
        return;
    }
    message[127] = 0;
    forms::msgBox(wideToString(message), getString(5000), forms::MessageBoxButtons::OK, forms::MessageBoxIcon::Error);
}
