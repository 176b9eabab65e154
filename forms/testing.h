// forms::testing::Driver answers modal showings in tests.
//
// While a Driver lives, every modal showing (Form::showDialog, msgBox, FileDialog::showDialog,
// the error form of a guarded handler) is recorded and handed to the driver's handler for its
// kind instead of blocking:
//
//     forms::testing::Driver driver;
//     driver.onDialog = [](forms::Form& form) {            // the form is shown, not modal
//         form.findChild<QLineEdit*>("textBox1")->setText("12");
//         form.acceptButton()->click();                    // runs the form's own handlers
//         return forms::DialogResult::None;                // None: the form's result counts
//     };
//     driver.onMessageBox = [](const forms::testing::MessageBoxCall& box) {
//         return forms::DialogResult::Yes;
//     };
//     driver.onFileDialog = [&](const forms::FileDialog&) { return std::optional(path); };
//
// Without a handler: a dialog ends as the form's result says (Cancel when none was set), a box
// answers OK (or No for Yes/No), a file dialog is cancelled and the error form answers Continue.
// A modal showing on the offscreen platform without a driver aborts the test at once rather than
// waiting forever.
#ifndef FORMS_TESTING_H
#define FORMS_TESTING_H

#include "filedialog.h"
#include "form.h"
#include "messagebox.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace forms::testing {

struct MessageBoxCall {
    std::string text;
    std::string caption;
    MessageBoxButtons buttons;
    MessageBoxIcon icon;
    QPointer<QWidget> owner; // the window that was active
};

class Driver {
public:
    Driver();
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // The innermost live driver, or nullptr.
    static Driver* current();

    std::function<DialogResult(Form&)> onDialog;
    std::function<DialogResult(const MessageBoxCall&)> onMessageBox;
    std::function<std::optional<std::string>(const FileDialog&)> onFileDialog;
    std::function<bool(const std::string& text)> onErrorForm; // true: Continue

    // What was shown, in order of showing.
    std::vector<QPointer<Form>> dialogs;
    std::vector<MessageBoxCall> messageBoxes;
    std::vector<FileDialog> fileDialogs;
    std::vector<std::string> errors; // texts of the error form

    // Called by the forms layer.
    DialogResult showDialog(Form& form);
    DialogResult showMessageBox(const MessageBoxCall& box);
    std::optional<std::string> showFileDialog(const FileDialog& dialog);
    bool showErrorForm(const std::string& text);

private:
    Driver* previous_;
};

// Aborts with a message when a modal showing would wait for a user who is not there.
void requireUserOrDriver(const char* what);

// Aborts with a message: parent holds no control of that name and kind.
[[noreturn]] void noSuchControl(const QObject& parent, const char* name);

// The control named name inside parent (at any depth), as a Control: tests find controls as a
// user does, not through the form's fields. A missing control, or one of another kind, aborts
// the test with a message instead of handing it a null pointer.
template <class Control = QWidget>
Control* control(const QObject& parent, const char* name)
{
    auto* found = dynamic_cast<Control*>(parent.findChild<QObject*>(QString::fromUtf8(name)));
    if (found == nullptr)
        noSuchControl(parent, name);
    return found;
}

} // namespace forms::testing

#endif
