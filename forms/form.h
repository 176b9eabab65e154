// Form: a window of the program, shown as the main window or modally as a dialog.
//
// A form is built with its controls placed at pixel bounds (see controls.h). Its window comes
// into being once, at its first showing (or createHandle()): then every CreationAware control on
// it runs onHandleCreated(), in the order the controls were created, and last the form's own
// onHandleCreated(). A modal showing (showDialog) ends by hiding the form, never by destroying it,
// so a form that the program keeps holds its controls' states between showings.
#ifndef FORMS_FORM_H
#define FORMS_FORM_H

#include <QDialog>

#include <string_view>

class QAbstractButton;

namespace forms {

// The result of a modal showing; the values are those of the Windows dialog results.
enum class DialogResult { None = 0, OK = 1, Cancel = 2, Yes = 6, No = 7 };

enum class StartPosition {
    Manual,       // where the form was moved to
    CenterScreen, // centred on the work area of the screen
    CenterParent  // centred on the owner (on the screen without one)
};

// A control or form that takes part in window creation. A control derives from it (next to its
// Qt widget class) when it must act once its form's window exists, as a date picker applying
// its format does. Before that, isHandleCreated() is false.
class CreationAware {
public:
    virtual ~CreationAware() = default;
    bool isHandleCreated() const { return handleCreated_; }

protected:
    virtual void onHandleCreated() {}

private:
    friend void notifyHandleCreated(QWidget* control);
    friend class Form;
    bool handleCreated_ = false;
};

// Runs onHandleCreated() of control and of every CreationAware control inside it that has not
// run it yet, provided the form that holds control has its window already. Controls placed with
// forms::addControl or forms::place get this call themselves.
void notifyHandleCreated(QWidget* control);

class Form : public QDialog, public CreationAware {
public:
    explicit Form(QWidget* owner = nullptr);
    ~Form() override;

    // Client area in pixels. With a fixed border the form cannot be resized.
    void setClientSize(int width, int height);
    void setFixedBorder(bool fixed);
    bool fixedBorder() const { return fixedBorder_; }
    void setMaximizeBox(bool shown);
    bool maximizeBox() const;
    void setMinimizeBox(bool shown);
    bool minimizeBox() const;
    void setStartPosition(StartPosition position) { startPosition_ = position; }
    StartPosition startPosition() const { return startPosition_; }

    // The owner's window stays below this one; a dialog is centred on it (CenterParent).
    void setOwner(QWidget* owner);
    QWidget* owner() const { return parentWidget(); }

    // Enter clicks the accept button and Esc the cancel button (when they are enabled).
    void setAcceptButton(QAbstractButton* button);
    QAbstractButton* acceptButton() const { return acceptButton_; }
    void setCancelButton(QAbstractButton* button);
    QAbstractButton* cancelButton() const { return cancelButton_; }

    // Shows the form modally and returns how the showing ended: the result set by
    // setDialogResult, or Cancel when the form was closed otherwise (close box). With a
    // testing::Driver installed the showing is handed to the driver instead of blocking.
    DialogResult showDialog();
    bool isShowingModally() const { return showingModally_; }

    // Setting a result other than None during a modal showing ends the showing.
    void setDialogResult(DialogResult result);
    DialogResult dialogResult() const { return dialogResult_; }

    // Creates the form's window (once): the controls' and the form's onHandleCreated() run.
    void createHandle();

    // Shows the form as a window of its own (the main window), creating it first.
    void showWindow();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    // QDialog's own ways of ending a showing map to dialog results.
    void accept() override;
    void reject() override;

private:
    void applyFlags();
    void placeOnFirstShow();

    QAbstractButton* acceptButton_ = nullptr;
    QAbstractButton* cancelButton_ = nullptr;
    DialogResult dialogResult_ = DialogResult::None;
    StartPosition startPosition_ = StartPosition::CenterParent;
    bool fixedBorder_ = false;
    bool maximizeBox_ = true;
    bool minimizeBox_ = true;
    bool showingModally_ = false;
    bool placed_ = false;
};

// The form that holds control (control itself when it is a form), or nullptr.
Form* formOf(QWidget* control);

} // namespace forms

#endif
