/*
 * Turns an escaped exception into readable text and shows it in the error form used by
 * forms::guard. exceptionText rethrows the stored exception to find its dynamic type, names it
 * through the Itanium C++ ABI demangler and adds the message for std::exception. showErrorForm
 * then asks an installed testing::Driver or a modal message box whether to go on, and on Quit ends
 * the event loop with exit code 1.
 */
#include "handlers.h"

#include "testing.h"
#include "text.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <cxxabi.h>

namespace forms {

namespace {

std::string typeName(const std::type_info& type)
{
    int status = 0;
    // The demangler returns a malloc'd buffer, so it is released with std::free; on failure the
    // mangled name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

} // namespace

std::string exceptionText(std::exception_ptr error)
{
    if (!error)
        return "no exception";
    try {
        // Rethrowing is the way to look inside an exception_ptr; the catch clauses below pick the
        // case.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // typeid on the caught reference yields the dynamic type, e.g. "std::runtime_error: disk
        // full".
        return typeName(typeid(e)) + ": " + e.what();
    } catch (...) {
        // For a thrown non-exception value this yields its type, e.g. an int gives "int (thrown as
        // an exception)".
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type != nullptr ? typeName(*type) + " (thrown as an exception)"
                               : "an exception of an unknown kind";
    }
}

bool showErrorForm(std::exception_ptr error)
{
    const std::string text = exceptionText(error);
    bool goOn = true;
    if (testing::Driver* driver = testing::Driver::current()) {
        goOn = driver->showErrorForm(text);
    } else {
        testing::requireUserOrDriver("the error form");
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Unhandled Exception"),
                        QStringLiteral("An exception was not handled by the program:\n\n") + qstr(text),
                        QMessageBox::NoButton, QApplication::activeWindow());
        // Plain text keeps characters in the exception message from being read as markup.
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        QPushButton* continueButton = box.addButton(QStringLiteral("&Continue"), QMessageBox::AcceptRole);
        QPushButton* quitButton = box.addButton(QStringLiteral("&Quit"), QMessageBox::RejectRole);
        box.setDefaultButton(continueButton);
        // Esc counts as Continue, so only a click on Quit ends the program.
        box.setEscapeButton(continueButton);
        box.exec();
        goOn = box.clickedButton() != quitButton;
    }
    if (!goOn)
        QCoreApplication::exit(1);
    return goOn;
}

} // namespace forms
