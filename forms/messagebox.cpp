/*
 * Shows a message box, or hands it to the live test driver when one exists, and maps the chosen
 * button to a DialogResult. The owner is the window active at the moment of the call. With a
 * driver, text, caption, buttons, icon and owner are passed to Driver::showMessageBox and its
 * answer is returned without building any widget. Otherwise the offscreen check runs first, then
 * the icon and button set are translated to QMessageBox values and an application-modal box runs
 * until a recognised answer is given.
 */
#include "messagebox.h"

#include "testing.h"
#include "text.h"

#include <QApplication>
#include <QMessageBox>

namespace forms {

DialogResult msgBox(std::string_view text, std::string_view caption, MessageBoxButtons buttons,
                    MessageBoxIcon icon)
{
    // The owner is read before the driver check, so a recorded call carries the same owner a real
    // box would have been given.
    QWidget* owner = QApplication::activeWindow();
    if (testing::Driver* driver = testing::Driver::current())
        return driver->showMessageBox({std::string(text), std::string(caption), buttons, icon, owner});
    testing::requireUserOrDriver("a message box");

    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (icon) {
    case MessageBoxIcon::None:
        boxIcon = QMessageBox::NoIcon;
        break;
    case MessageBoxIcon::Error:
        boxIcon = QMessageBox::Critical;
        break;
    case MessageBoxIcon::Question:
        boxIcon = QMessageBox::Question;
        break;
    case MessageBoxIcon::Warning:
        boxIcon = QMessageBox::Warning;
        break;
    case MessageBoxIcon::Information:
        boxIcon = QMessageBox::Information;
        break;
    }
    // YesNo gives the Yes and No buttons; every other button set gets a single OK button.
    const auto standardButtons = buttons == MessageBoxButtons::YesNo
                                     ? QMessageBox::Yes | QMessageBox::No
                                     : QMessageBox::StandardButtons(QMessageBox::Ok);
    QMessageBox box(boxIcon, qstr(caption), qstr(text), standardButtons, owner);
    // Plain text keeps markup in the message from being rendered, so the text appears exactly as
    // passed.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    if (buttons == MessageBoxButtons::YesNo)
        box.setDefaultButton(QMessageBox::Yes);
    // An OK box returns OK however it was closed; a Yes/No box whose clickedButton matches neither
    // Yes nor No (it may be null) is shown again rather than returning a third answer.
    for (;;) {
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        if (buttons == MessageBoxButtons::OK)
            return DialogResult::OK;
        if (clicked == box.button(QMessageBox::Yes))
            return DialogResult::Yes;
        if (clicked == box.button(QMessageBox::No))
            return DialogResult::No;
    }
}

} // namespace forms
