/*
 * Implements Form, a QDialog used both as a main window and as a modal dialog, and the one-time
 * handle-creation notification for CreationAware controls. createHandle marks the form as created,
 * walks its controls depth first in creation order with notifyChildren and notifyHandleCreated,
 * and then runs the form's own hook; controls placed later are notified through
 * notifyHandleCreated once the form has its window. showDialog keeps showingModally_ and
 * dialogResult_ together: setDialogResult, accept, reject, the close box, Enter and Esc all route
 * through them, and each modal showing ends by hiding the form.
 */
#include "form.h"

#include "testing.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

#include <stdexcept>

namespace forms {

namespace {

// Runs the creation hooks of the controls inside widget, depth first in creation order. Windows
// of their own (dialogs owned by this form) are left to their own showing.
void notifyChildren(QWidget* widget)
{
    for (QObject* child : widget->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control == nullptr || control->isWindow())
            continue;
        // An already-notified control is not notified again, but its children are still walked so
        // new controls inside it are reached.
        if (auto* aware = dynamic_cast<CreationAware*>(control);
            aware != nullptr && !aware->isHandleCreated())
            notifyHandleCreated(control);
        else
            notifyChildren(control);
    }
}

} // namespace

void notifyHandleCreated(QWidget* control)
{
    Form* form = formOf(control);
    // Before its form's window exists a control is skipped; createHandle reaches it later.
    if (form == nullptr || !form->isHandleCreated())
        return;
    if (auto* aware = dynamic_cast<CreationAware*>(control); aware != nullptr && !aware->isHandleCreated()) {
        // The flag is set before the hook runs, so a re-entrant call for the same control does
        // nothing.
        aware->handleCreated_ = true;
        aware->onHandleCreated();
    }
    notifyChildren(control);
}

Form* formOf(QWidget* control)
{
    // Stops at the first window going up; that window is a Form or the result is null, even if a
    // Form lies further up.
    for (QWidget* widget = control; widget != nullptr; widget = widget->parentWidget()) {
        if (widget->isWindow())
            return dynamic_cast<Form*>(widget);
    }
    return nullptr;
}

Form::Form(QWidget* owner) : QDialog(owner)
{
    setSizeGripEnabled(false);
    applyFlags();
}

Form::~Form() = default;

void Form::setClientSize(int width, int height)
{
    // setFixedSize moves the size limits too, which a plain resize would stay clamped by.
    if (fixedBorder_)
        setFixedSize(width, height);
    else
        resize(width, height);
}

void Form::setFixedBorder(bool fixed)
{
    fixedBorder_ = fixed;
    if (fixed) {
        // Fixing the border locks the current size; unfixing clears both limits.
        setFixedSize(size());
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    applyFlags();
}

void Form::setMaximizeBox(bool shown)
{
    maximizeBox_ = shown;
    applyFlags();
}

bool Form::maximizeBox() const
{
    // Read back from the window flags, so with a fixed border this reports false even while
    // maximizeBox_ is true.
    return (windowFlags() & Qt::WindowMaximizeButtonHint) != 0;
}

void Form::setMinimizeBox(bool shown)
{
    minimizeBox_ = shown;
    applyFlags();
}

bool Form::minimizeBox() const
{
    return (windowFlags() & Qt::WindowMinimizeButtonHint) != 0;
}

void Form::applyFlags()
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (minimizeBox_)
        flags |= Qt::WindowMinimizeButtonHint;
    if (maximizeBox_ && !fixedBorder_)
        flags |= Qt::WindowMaximizeButtonHint;
    if (fixedBorder_)
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    const bool visible = isVisible();
    // Setting window flags hides a visible widget, so a form that was showing is shown again.
    setWindowFlags(flags);
    if (visible)
        show();
}

void Form::setOwner(QWidget* owner)
{
    const Qt::WindowFlags flags = windowFlags();
    // Passing the current flags keeps the form a window of its own instead of becoming a child
    // widget of owner.
    setParent(owner, flags);
}

void Form::setAcceptButton(QAbstractButton* button)
{
    // Only one push button is the default: the old accept button gives the role up first.
    if (auto* old = qobject_cast<QPushButton*>(acceptButton_))
        old->setDefault(false);
    acceptButton_ = button;
    if (auto* push = qobject_cast<QPushButton*>(button))
        push->setDefault(true);
}

void Form::setCancelButton(QAbstractButton* button)
{
    cancelButton_ = button;
}

void Form::createHandle()
{
    if (isHandleCreated())
        return;
    // The flag must be set before walking the controls, because notifyHandleCreated skips every
    // control while the form reports no window yet.
    handleCreated_ = true;
    notifyChildren(this);
    onHandleCreated();
}

void Form::placeOnFirstShow()
{
    if (placed_)
        return;
    placed_ = true;
    QScreen* screen = nullptr;
    QRect area;
    // CenterParent without a parent falls through to the screen branch; Manual leaves area invalid
    // and the form unmoved.
    if (startPosition_ == StartPosition::CenterParent && parentWidget() != nullptr) {
        area = parentWidget()->window()->frameGeometry();
    } else if (startPosition_ != StartPosition::Manual) {
        screen = parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr)
            area = screen->availableGeometry();
    }
    if (area.isValid()) {
        QRect frame = frameGeometry();
        // Example: a work area at 0,0 of 1920×1040 and a 400×300 frame give a top-left of (760,
        // 370).
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
}

void Form::showWindow()
{
    createHandle();
    placeOnFirstShow();
    show();
}

void Form::showEvent(QShowEvent* event)
{
    // Any showing, including plain show() calls, creates the handle first; createHandle does
    // nothing the second time.
    createHandle();
    QDialog::showEvent(event);
}

DialogResult Form::showDialog()
{
    // A nested modal showing of the same form is refused rather than entered.
    if (showingModally_)
        throw std::logic_error("the form is already showing modally");
    createHandle();
    dialogResult_ = DialogResult::None;
    showingModally_ = true;
    // The guard clears showingModally_ on every way out, including an exception from the driver or
    // exec.
    struct EndShowing {
        Form& form;
        ~EndShowing() { form.showingModally_ = false; }
    } endShowing{*this};

    DialogResult answer = DialogResult::None;
    if (testing::Driver* driver = testing::Driver::current()) {
        placeOnFirstShow();
        show();
        // The driver's answer, when not None, wins over a result set by handlers during the
        // showing.
        answer = driver->showDialog(*this);
        if (isVisible())
            hide();
    } else {
        testing::requireUserOrDriver("a dialog");
        placeOnFirstShow();
        setWindowModality(Qt::ApplicationModal);
        // exec's return value is not used: setDialogResult ends it through done(), and
        // dialogResult_ already holds the result.
        exec();
    }
    if (answer != DialogResult::None)
        dialogResult_ = answer;
    // A showing that ended without any result, such as one ended by hiding, is reported as Cancel.
    if (dialogResult_ == DialogResult::None)
        dialogResult_ = DialogResult::Cancel;
    return dialogResult_;
}

void Form::setDialogResult(DialogResult result)
{
    dialogResult_ = result;
    // Outside a modal showing, or with None, the result is only stored and nothing closes.
    if (showingModally_ && result != DialogResult::None && isVisible())
        QDialog::done(static_cast<int>(result));
}

void Form::accept()
{
    setDialogResult(DialogResult::OK);
}

void Form::reject()
{
    setDialogResult(DialogResult::Cancel);
}

void Form::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked off so the keypad's Enter counts like Return.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // As on the desktop the forms were made for, a focused button takes Enter itself.
            if (auto* focused = qobject_cast<QPushButton*>(focusWidget());
                focused != nullptr && focused->isEnabled()) {
                focused->click();
                return;
            }
            if (acceptButton_ != nullptr && acceptButton_->isEnabled()) {
                acceptButton_->click();
                return;
            }
            break;
        case Qt::Key_Escape:
            if (cancelButton_ != nullptr && cancelButton_->isEnabled())
                cancelButton_->click();
            // Esc is always consumed here, even with no enabled cancel button, so it never reaches
            // the base handling.
            return;
        default:
            break;
        }
    }
    // Not QDialog's own handling: Enter and Esc mean only what the two buttons say.
    QWidget::keyPressEvent(event);
}

void Form::closeEvent(QCloseEvent* event)
{
    if (showingModally_) {
        // The close box ends a modal showing with Cancel; the form is hidden, not destroyed.
        event->ignore();
        setDialogResult(DialogResult::Cancel);
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace forms
