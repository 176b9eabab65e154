#include "libraryerror.h"

#include "messagebox.h"
#include "qtb.h"
#include "textconversion.h"
#include "texts.h"

namespace explorer {

void showLibraryError(uint32_t code)
{
    // 128 units hold every message of the library's table; the last unit stays a terminator.
    char16_t message[128] = {};
    if (QTBGetErrorMessage(code, 0, message) != 0) {
        showError(TextId::unknownError);
        return;
    }
    message[127] = 0;
    forms::msgBox(wideToString(message), getString(TextId::libraryErrorCaption), forms::MessageBoxButtons::OK,
                  forms::MessageBoxIcon::Error);
}

void showError(TextId text)
{
    forms::msgBox(getString(text), getString(TextId::errorCaption), forms::MessageBoxButtons::OK,
                  forms::MessageBoxIcon::Error);
}

} // namespace explorer
