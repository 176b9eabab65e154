/*
 * Keeps a stack of live drivers through one file-local pointer, and provides the aborting helpers
 * for tests. Each Driver remembers the driver current at its construction and restores it on
 * destruction, so drivers must end in reverse order of creation. Every show method first records
 * its argument, then asks the handler for that kind, and returns a fixed default answer when no
 * handler is set.
 */
#include "testing.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace forms::testing {

namespace {
Driver* currentDriver = nullptr;
}

// previous_ links to the enclosing driver, so the innermost driver answers and the outer one
// returns once it is gone.
Driver::Driver() : previous_(currentDriver)
{
    currentDriver = this;
}

Driver::~Driver()
{
    currentDriver = previous_;
}

Driver* Driver::current()
{
    return currentDriver;
}

DialogResult Driver::showDialog(Form& form)
{
    dialogs.emplace_back(&form);
    if (!onDialog)
        return DialogResult::None;
    return onDialog(form);
}

DialogResult Driver::showMessageBox(const MessageBoxCall& box)
{
    messageBoxes.push_back(box);
    if (onMessageBox)
        return onMessageBox(box);
    // Default answer: No for a Yes/No box, OK for any other box.
    return box.buttons == MessageBoxButtons::YesNo ? DialogResult::No : DialogResult::OK;
}

std::optional<std::string> Driver::showFileDialog(const FileDialog& dialog)
{
    fileDialogs.push_back(dialog);
    if (onFileDialog)
        return onFileDialog(dialog);
    return std::nullopt;
}

bool Driver::showErrorForm(const std::string& text)
{
    errors.push_back(text);
    return onErrorForm ? onErrorForm(text) : true;
}

void requireUserOrDriver(const char* what)
{
    // The offscreen platform has no user who could answer, so an undriven modal showing aborts
    // instead of hanging the test in exec.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr,
                     "forms: %s was shown modally on the offscreen platform without a "
                     "forms::testing::Driver; nobody could answer it\n",
                     what);
        std::abort();
    }
}

void noSuchControl(const QObject& parent, const char* name)
{
    // The parent is named by its objectName, or by its class name when that is empty.
    std::fprintf(stderr, "forms: %s holds no control \"%s\" of the kind asked for\n",
                 parent.objectName().isEmpty() ? parent.metaObject()->className()
                                               : qPrintable(parent.objectName()),
                 name);
    std::abort();
}

} // namespace forms::testing
