// Forms, controls, message boxes, file dialogs, guarded handlers and the driver, headless.
#include "application.h"
#include "controls.h"
#include "filedialog.h"
#include "form.h"
#include "handlers.h"
#include "messagebox.h"
#include "testing.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using forms::DialogResult;
using forms::testing::Driver;

namespace {

// Shared by the whole test binary; the creation test clears it first, and the order of its entries
// shows the order in which the creation hooks ran.
std::vector<std::string> creationLog;

// Logs its own name from the creation hook, so a test can tell when that hook ran for a nested
// control relative to the form's hook.
class LoggingControl : public forms::Label, public forms::CreationAware {
public:
    using forms::Label::Label;

protected:
    void onHandleCreated() override { creationLog.push_back("control " + objectName().toStdString()); }
};

// A small dialog as the program builds them: accept and cancel buttons whose handlers set the
// result, a text box and a check box whose states must survive between showings.
class SampleDialog : public forms::Form {
public:
    // The fixed border with a 200 by 120 client size is what fixed_border_keeps_the_client_size
    // checks; inner sits inside group, two levels below the form, to test hooks on nested
    // controls.
    explicit SampleDialog(QWidget* owner = nullptr) : forms::Form(owner)
    {
        setFixedBorder(true);
        setMaximizeBox(false);
        setClientSize(200, 120);
        accept = forms::addControl<forms::Button>(this, "accept", 110, 90, 75, 23);
        cancel = forms::addControl<forms::Button>(this, "cancel", 30, 90, 75, 23);
        box = forms::addControl<forms::TextBox>(this, "box", 8, 8, 100, 20);
        check = forms::addControl<forms::CheckBox>(this, "check", 8, 40, 100, 23);
        group = forms::addControl<forms::GroupBox>(this, "group", 8, 60, 100, 24);
        inner = forms::addControl<LoggingControl>(group, "inner", 4, 4, 20, 13);
        forms::setText(accept, "Accept");
        forms::setText(cancel, "Cancel");
        // These are the buttons that Enter and Escape click in the key tests below.
        setAcceptButton(accept);
        setCancelButton(cancel);
        // Connected through forms::connect, so an exception thrown by a handler goes to the error
        // form.
        forms::connect(accept, &QPushButton::clicked, this, &SampleDialog::onAcceptClick);
        forms::connect(cancel, &QPushButton::clicked, this, &SampleDialog::onCancelClick);
    }

    void onAcceptClick()
    {
        // When refuse is set, a warning box replaces the result, so the showing stays open; under
        // a driver the box is only recorded in messageBoxes.
        if (refuse)
            forms::msgBox("refused", "Sample", forms::MessageBoxButtons::OK, forms::MessageBoxIcon::Warning);
        else
            setDialogResult(DialogResult::OK);
    }
    void onCancelClick() { setDialogResult(DialogResult::Cancel); }

    forms::Button* accept;
    forms::Button* cancel;
    forms::TextBox* box;
    forms::CheckBox* check;
    forms::GroupBox* group;
    LoggingControl* inner;
    bool refuse = false;
    // Counts the form's creation hook; after two showings it must still be 1.
    int created = 0;

protected:
    void onHandleCreated() override
    {
        ++created;
        creationLog.push_back("form");
    }
};

} // namespace

// The handler runs while the form is shown and marked modal; clicking accept sets OK, and
// returning None lets that result stand. Afterwards the form is hidden, no longer modal, and
// recorded once in driver.dialogs.
TEST(form, modal_showing_returns_the_result_its_accept_handler_sets)
{
    Driver driver;
    driver.onDialog = [](forms::Form& form) {
        EXPECT_TRUE(form.isShowingModally());
        EXPECT_TRUE(form.isVisible());
        form.acceptButton()->click();
        return DialogResult::None;
    };
    SampleDialog dialog;
    EXPECT_EQ(dialog.showDialog(), DialogResult::OK);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.isShowingModally());
    ASSERT_EQ(driver.dialogs.size(), 1u);
    EXPECT_EQ(driver.dialogs[0], &dialog);
}

TEST(form, enter_and_esc_click_the_accept_and_cancel_buttons)
{
    Driver driver;
    SampleDialog dialog;
    // One dialog is shown four times with a new handler each time; the results alternate OK,
    // Cancel, OK, Cancel, so a result left over from the previous showing does not decide the next
    // one.
    driver.onDialog = [&](forms::Form& form) {
        QTest::keyClick(&form, Qt::Key_Return);
        return DialogResult::None;
    };
    EXPECT_EQ(dialog.showDialog(), DialogResult::OK);
    driver.onDialog = [&](forms::Form& form) {
        QTest::keyClick(dialog.box, Qt::Key_Escape); // from inside a control, too
        (void)form;
        return DialogResult::None;
    };
    EXPECT_EQ(dialog.showDialog(), DialogResult::Cancel);
    driver.onDialog = [&](forms::Form&) {
        // The keypad Enter key, which carries KeypadModifier, counts as Enter and clicks the
        // accept button.
        QTest::keyClick(dialog.box, Qt::Key_Enter, Qt::KeypadModifier);
        return DialogResult::None;
    };
    EXPECT_EQ(dialog.showDialog(), DialogResult::OK);
    driver.onDialog = [&](forms::Form&) {
        dialog.cancel->setFocus(); // a focused button takes Enter itself
        QTest::keyClick(dialog.cancel, Qt::Key_Return);
        return DialogResult::None;
    };
    EXPECT_EQ(dialog.showDialog(), DialogResult::Cancel);
}

// Without accept or cancel buttons, Escape and Return leave the form open with result None; the
// handler then returns None, so showDialog falls back to Cancel.
TEST(form, enter_without_an_accept_button_and_esc_without_a_cancel_button_do_nothing)
{
    Driver driver;
    forms::Form form;
    form.setClientSize(100, 100);
    driver.onDialog = [](forms::Form& shown) {
        QTest::keyClick(&shown, Qt::Key_Escape);
        QTest::keyClick(&shown, Qt::Key_Return);
        EXPECT_TRUE(shown.isVisible());
        EXPECT_EQ(shown.dialogResult(), DialogResult::None);
        return DialogResult::None;
    };
    EXPECT_EQ(form.showDialog(), DialogResult::Cancel); // ended by nobody: as if closed
}

// A refused accept leaves the form visible with result None and one recorded box; the second
// click, with refuse cleared, ends the showing with OK.
TEST(form, a_refused_accept_keeps_the_showing_open)
{
    Driver driver;
    SampleDialog dialog;
    dialog.refuse = true;
    driver.onDialog = [&](forms::Form& form) {
        form.acceptButton()->click();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.dialogResult(), DialogResult::None);
        dialog.refuse = false;
        form.acceptButton()->click();
        return DialogResult::None;
    };
    EXPECT_EQ(dialog.showDialog(), DialogResult::OK);
    ASSERT_EQ(driver.messageBoxes.size(), 1u);
    EXPECT_EQ(driver.messageBoxes[0].text, "refused");
}

// Closing the form ends the showing with Cancel, but the form object lives on, and the text and
// check state set during the first showing are still there for the second.
TEST(form, close_box_ends_a_showing_with_cancel_and_keeps_the_form)
{
    Driver driver;
    SampleDialog dialog;
    driver.onDialog = [&](forms::Form& form) {
        dialog.box->setText("typed");
        dialog.check->setChecked(true);
        form.close();
        return DialogResult::None;
    };
    EXPECT_EQ(dialog.showDialog(), DialogResult::Cancel);
    driver.onDialog = [&](forms::Form& form) {
        EXPECT_EQ(forms::text(dialog.box), "typed");
        EXPECT_TRUE(dialog.check->isChecked());
        form.acceptButton()->click();
        return DialogResult::None;
    };
    EXPECT_EQ(dialog.showDialog(), DialogResult::OK);
}

// Creation hooks run on the first showing only, the nested control before the form; a control
// added to an already created form gets its hook right away.
TEST(form, window_creation_runs_once_controls_first)
{
    creationLog.clear();
    Driver driver;
    SampleDialog dialog;
    EXPECT_FALSE(dialog.isHandleCreated());
    EXPECT_FALSE(dialog.inner->isHandleCreated());
    dialog.showDialog();
    dialog.showDialog();
    EXPECT_EQ(dialog.created, 1);
    EXPECT_EQ(creationLog, (std::vector<std::string>{"control inner", "form"}));
    // A control added later gets its hook at once.
    forms::addControl<LoggingControl>(&dialog, "late", 0, 0, 10, 10);
    EXPECT_EQ(creationLog.back(), "control late");
}

// An owned dialog is a window of its own, so creating the owner's handle leaves the owned dialog's
// handle uncreated.
TEST(form, owned_dialog_is_not_created_with_its_owner)
{
    Driver driver;
    SampleDialog owner;
    SampleDialog* owned = new SampleDialog;
    owned->setOwner(&owner);
    EXPECT_EQ(owned->owner(), &owner);
    EXPECT_TRUE(owned->isWindow());
    owner.createHandle();
    EXPECT_FALSE(owned->isHandleCreated());
}

// Nothing is shown here, so no driver is needed; the size comes from setClientSize, the equal
// minimum and maximum from the fixed border, and the minimize box stays on although maximize was
// turned off.
TEST(form, fixed_border_keeps_the_client_size)
{
    SampleDialog dialog;
    EXPECT_EQ(dialog.size(), QSize(200, 120));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.maximizeBox());
    EXPECT_TRUE(dialog.minimizeBox());
}

// A nested showDialog on a form already shown modally throws std::logic_error; the handler's
// non-None Cancel is what the outer showing returns.
TEST(form, a_second_modal_showing_of_the_same_form_is_refused)
{
    Driver driver;
    SampleDialog dialog;
    bool refused = false;
    driver.onDialog = [&](forms::Form& form) {
        try {
            form.showDialog();
        } catch (const std::logic_error&) {
            refused = true;
        }
        return DialogResult::Cancel;
    };
    EXPECT_EQ(dialog.showDialog(), DialogResult::Cancel);
    EXPECT_TRUE(refused);
}

// Markup, a format sign and non-ASCII letters show that text is stored and read back unchanged for
// labels, buttons, group boxes, text boxes and the form's window title.
TEST(controls, texts_of_every_kind)
{
    forms::Form form;
    auto* label = forms::addControl<forms::Label>(&form, "label", 8, 8, 46, 13);
    auto* button = forms::addControl<forms::Button>(&form, "button", 8, 30, 75, 23);
    auto* group = forms::addControl<forms::GroupBox>(&form, "group", 8, 60, 100, 50);
    auto* box = forms::addControl<forms::TextBox>(group, "box", 8, 20, 80, 20);
    const std::vector<QWidget*> controls{label, button, group, box, &form};
    for (QWidget* control : controls) {
        forms::setText(control, "Größe <b>%s</b>");
        EXPECT_EQ(forms::text(control), "Größe <b>%s</b>") << control->objectName().toStdString();
    }
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Größe <b>%s</b>"));
    EXPECT_EQ(box->parentWidget(), group);
    EXPECT_EQ(box->geometry(), QRect(8, 20, 80, 20));
    // findChild on the form finds the text box inside the group, and a TextBox is a QLineEdit.
    EXPECT_EQ(form.findChild<QLineEdit*>("box"), box);
}

// Only a label with autoSize set follows its text: the fixed label keeps 46 by 13, while the sized
// one grows past 200 for the long text, keeps its position, and shrinks below 46 for a single
// letter.
TEST(controls, label_sizes_itself_to_its_text_only_when_asked)
{
    forms::Form form;
    auto* fixed = forms::addControl<forms::Label>(&form, "fixed", 8, 8, 46, 13);
    auto* sized = forms::addControl<forms::Label>(&form, "sized", 8, 30, 46, 13);
    sized->setAutoSize(true);
    const std::string longText = "Values other than 1 minute are experimental for the time being.";
    forms::setText(fixed, longText);
    forms::setText(sized, longText);
    EXPECT_EQ(fixed->size(), QSize(46, 13));
    EXPECT_GT(sized->width(), 200);
    EXPECT_EQ(sized->pos(), QPoint(8, 30));
    forms::setText(sized, "a");
    EXPECT_LT(sized->width(), 46);
}

// Entries may carry a value of any type; selectedObject returns a pointer to the current entry's
// value, or null when that entry has none, as for "Custom", where object(2) is empty.
TEST(controls, combo_box_entries_carry_objects)
{
    struct Minutes {
        int value;
    };
    forms::ComboBox combo;
    combo.addEntry("1 Minute", Minutes{1});
    combo.addEntry("1 Hour", Minutes{60});
    combo.addEntry("Custom");
    EXPECT_FALSE(combo.isEditable());
    combo.setCurrentIndex(1);
    ASSERT_NE(combo.selectedObject<Minutes>(), nullptr);
    EXPECT_EQ(combo.selectedObject<Minutes>()->value, 60);
    EXPECT_EQ(forms::text(&combo), "1 Hour");
    combo.setCurrentIndex(2);
    EXPECT_EQ(combo.selectedObject<Minutes>(), nullptr);
    EXPECT_FALSE(combo.object(2).has_value());
}

// The driver sees each call's text, caption, buttons and icon in order, and its answer becomes
// msgBox's result.
TEST(message_box, driver_sees_text_caption_buttons_icon_and_owner)
{
    Driver driver;
    driver.onMessageBox = [](const forms::testing::MessageBoxCall& box) {
        return box.buttons == forms::MessageBoxButtons::YesNo ? DialogResult::Yes : DialogResult::OK;
    };
    EXPECT_EQ(forms::msgBox("line 1\nline 2", "Caption", forms::MessageBoxButtons::YesNo,
                            forms::MessageBoxIcon::Question),
              DialogResult::Yes);
    EXPECT_EQ(
        forms::msgBox("done", "Success", forms::MessageBoxButtons::OK, forms::MessageBoxIcon::Information),
        DialogResult::OK);
    ASSERT_EQ(driver.messageBoxes.size(), 2u);
    EXPECT_EQ(driver.messageBoxes[0].text, "line 1\nline 2");
    EXPECT_EQ(driver.messageBoxes[0].caption, "Caption");
    EXPECT_EQ(driver.messageBoxes[0].icon, forms::MessageBoxIcon::Question);
    EXPECT_EQ(driver.messageBoxes[1].buttons, forms::MessageBoxButtons::OK);
    EXPECT_EQ(driver.messageBoxes[1].icon, forms::MessageBoxIcon::Information);
}

// Without a handler, a Yes/No box answers No and an OK box answers OK.
TEST(message_box, unanswered_boxes_say_ok_or_no)
{
    Driver driver;
    EXPECT_EQ(forms::msgBox("q", "c", forms::MessageBoxButtons::YesNo, forms::MessageBoxIcon::Question),
              DialogResult::No);
    EXPECT_EQ(forms::msgBox("i", "c"), DialogResult::OK);
}

// The owner is whatever window is active when msgBox is called; making the shown dialog active
// turns it into the box's owner.
TEST(message_box, owner_is_the_active_window)
{
    Driver driver;
    SampleDialog dialog;
    driver.onDialog = [](forms::Form& form) {
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        forms::msgBox("inside", "c");
        return DialogResult::Cancel;
    };
    dialog.showDialog();
    ASSERT_EQ(driver.messageBoxes.size(), 1u);
    EXPECT_EQ(driver.messageBoxes[0].owner, &dialog);
}

// An Open dialog answered with nullopt returns Cancel and leaves fileName empty; a Save dialog
// answered with a path returns OK and stores it. The recorded settings show the defaults:
// checkFileExists on, multiselect off, overwritePrompt on.
TEST(file_dialog, driver_chooses_and_sees_the_settings)
{
    Driver driver;
    driver.onFileDialog = [](const forms::FileDialog& dialog) -> std::optional<std::string> {
        if (dialog.kind == forms::FileDialog::Kind::Open)
            return std::nullopt;
        return "out/rates.csv";
    };
    forms::OpenFileDialog open;
    open.filter = "History (*.qtb)|*.qtb";
    EXPECT_EQ(open.showDialog(), DialogResult::Cancel);
    EXPECT_EQ(open.fileName, "");
    forms::SaveFileDialog save;
    save.filter = "Values (*.csv)|*.csv";
    save.defaultExt = "csv";
    save.createPrompt = true;
    EXPECT_EQ(save.showDialog(), DialogResult::OK);
    EXPECT_EQ(save.fileName, "out/rates.csv");
    ASSERT_EQ(driver.fileDialogs.size(), 2u);
    EXPECT_TRUE(driver.fileDialogs[0].checkFileExists);
    EXPECT_FALSE(driver.fileDialogs[0].multiselect);
    EXPECT_EQ(driver.fileDialogs[1].filter, "Values (*.csv)|*.csv");
    EXPECT_TRUE(driver.fileDialogs[1].createPrompt);
    EXPECT_TRUE(driver.fileDialogs[1].overwritePrompt);
}

namespace {

// fail throws a std::exception type, failOddly throws an int, which is not one, and count records
// the sender passed to a slot that takes a Button pointer.
struct Thrower : QObject {
    void fail() { throw std::runtime_error("disk on fire"); }
    void failOddly() { throw 42; }
    void count(forms::Button* sender) { senders.push_back(sender); }
    std::vector<forms::Button*> senders;
};

} // namespace

// Both clicks reach the error form, so the connection outlives the first exception; the text names
// the exception type and then its message.
TEST(handlers, an_escaping_exception_reaches_the_error_form_not_qt)
{
    Driver driver;
    Thrower thrower;
    forms::Button button;
    forms::connect(&button, &QPushButton::clicked, &thrower, &Thrower::fail);
    button.click();
    button.click();
    ASSERT_EQ(driver.errors.size(), 2u);
    EXPECT_EQ(driver.errors[0], "std::runtime_error: disk on fire");
}

// An exception outside std::exception is still described, with its type name int in the text.
TEST(handlers, exceptions_of_any_kind_are_described)
{
    Driver driver;
    Thrower thrower;
    forms::Button button;
    forms::connect(&button, &QPushButton::clicked, &thrower, &Thrower::failOddly);
    button.click();
    ASSERT_EQ(driver.errors.size(), 1u);
    EXPECT_NE(driver.errors[0].find("int"), std::string::npos);
}

// Each call receives the button that sent the click, in click order.
TEST(handlers, one_handler_serves_several_senders)
{
    Thrower receiver;
    forms::Button a;
    forms::Button b;
    forms::connect(&a, &QPushButton::clicked, &receiver, &Thrower::count);
    forms::connect(&b, &QPushButton::clicked, &receiver, &Thrower::count);
    b.click();
    a.click();
    EXPECT_EQ(receiver.senders, (std::vector<forms::Button*>{&b, &a}));
}

// A false answer means Quit; the click is posted with a zero timer so it runs inside exec, which
// must then return 1.
TEST(handlers, quit_in_the_error_form_ends_the_event_loop_with_1)
{
    Driver driver;
    driver.onErrorForm = [](const std::string&) { return false; };
    Thrower thrower;
    forms::Button button;
    forms::connect(&button, &QPushButton::clicked, &thrower, &Thrower::fail);
    QTimer::singleShot(0, &button, [&] { button.click(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); }); // a stuck loop fails the test
    EXPECT_EQ(QApplication::exec(), 1);
}

// Tests find a control by name and kind at any depth; a wrong name or kind stops the test at
// once with a message.
TEST(testing, controls_are_found_by_name_and_kind)
{
    forms::Form form;
    auto* group = forms::addControl<forms::GroupBox>(&form, "group", 8, 8, 100, 50);
    auto* box = forms::addControl<forms::TextBox>(group, "box", 8, 20, 80, 20);
    EXPECT_EQ(forms::testing::control<QLineEdit>(form, "box"), box);
    EXPECT_EQ(forms::testing::control(form, "group"), group);
    // The threadsafe style starts a fresh process for each death statement instead of a bare fork
    // of a process that already runs Qt.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected messages match the text noSuchControl writes to stderr before aborting.
    EXPECT_DEATH(forms::testing::control(form, "missing"), "no control \"missing\"");
    EXPECT_DEATH(forms::testing::control<QPushButton>(form, "box"), "no control \"box\"");
}

// forms::run shows the main form and runs the event loop until that form closes, then returns 0;
// the zero timer checks, inside the loop, that the form is already visible with its handle
// created.
TEST(application, run_returns_0_once_the_main_form_is_closed)
{
    SampleDialog mainForm;
    QTimer::singleShot(0, &mainForm, [&] {
        EXPECT_TRUE(mainForm.isVisible());
        EXPECT_TRUE(mainForm.isHandleCreated());
        mainForm.close();
    });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(forms::run(mainForm), 0);
    EXPECT_FALSE(mainForm.isVisible());
}
