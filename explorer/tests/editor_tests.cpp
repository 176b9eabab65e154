// The rates editor and the edit of a listed bar written back into the file, headless through the
// forms driver.
#include "editor.h"

#include "dtp.h"
#include "explorer.h"
#include "list_fixture.h"
#include "list_seam.h"
#include "mkhistory.h"
#include "regional.h"
#include "testing.h"
#include "text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace explorer;
using fixture::Answers;
using fixture::expectedRow;
using fixture::rowTexts;
using forms::DialogResult;
using forms::testing::Driver;

namespace {

constexpr uint32_t firstTime = 1672531200; // 2023-01-01 00:00 UTC

// Builds the bar most editor tests start from: open 1.2345, high 1.2350, low 1.2340, close 1.2348,
// volume 12, spread 3. The low is below the high, so validation passes it. The default time is
// firstTime plus 600 seconds, a whole minute, so the picker shows it unchanged and accepting it
// raises no time warning.
QTBRates sampleBar(uint32_t time = firstTime + 600)
{
    return QTBRates{time, 1.2345, 1.2350, 1.2340, 1.2348, 12, 3};
}

// Compares the raw bytes rather than each field with ==. This tells -0.0 from 0.0 and lets a bar
// holding NaN equal its own copy, both of which later tests rely on.
bool sameBar(const QTBRates& a, const QTBRates& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Returns null when the form has no line edit of that name. Callers dereference the result at
// once, so every name passed must exist on the form.
QLineEdit* box(forms::Form& form, const char* name)
{
    return form.findChild<QLineEdit*>(name);
}

DateTimePicker* picker(forms::Form& form)
{
    return fixture::picker(form, "picker");
}

// Reads a box as UTF-8, so expectations can be written as plain narrow string literals.
std::string boxText(forms::Form& form, const char* name)
{
    return forms::utf8(box(form, name)->text());
}

// The editor's tests write and read prices with a point, whatever the locale they run under.
class editor : public testing::Test {
    // Built anew for each test of this fixture, so every editor test parses and formats prices
    // under the point locale unless a test sets another mark itself.
    fixture::UserLocale locale_{fixture::pointLocale};
};

// Shows an editor for current; act plays the user while it is shown.
struct EditorRun {
    // What showDialog returned once the action closed the form; None only if it returned without a
    // result.
    DialogResult result = DialogResult::None;
    // Every message box the driver answered during the run, in the order shown; tests count them
    // to tell a refusal from a warning or a confirmation.
    std::vector<forms::testing::MessageBoxCall> boxes;
};

// Yes/No boxes (the confirmation) get confirmAnswer, which defaults to Yes so an accepted edit is
// written. Every other box is answered OK. Because the editor is shown modally, act runs inside
// showDialog, and it must close the form by clicking a button or pressing Escape for showDialog to
// return.
EditorRun runEditor(QTBRates& current, const QTBRates* previous, const std::string& priceFormat,
                    const std::function<void(Editor&)>& act, DialogResult confirmAnswer = DialogResult::Yes)
{
    // Created before the editor and kept until after showDialog, so its handlers are in place when
    // the form and its message boxes appear.
    Driver driver;
    driver.onDialog = [&](forms::Form& form) {
        // A reference dynamic_cast throws std::bad_cast if the shown form is not an Editor, so a
        // wrong dialog fails loudly instead of running act on it.
        act(dynamic_cast<Editor&>(form));
        return DialogResult::None;
    };
    driver.onMessageBox = [&](const forms::testing::MessageBoxCall& call) {
        return call.buttons == forms::MessageBoxButtons::YesNo ? confirmAnswer : DialogResult::OK;
    };
    Editor editor(current, previous, priceFormat);
    EditorRun run;
    run.result = editor.showDialog();
    // Copied out before the driver goes out of scope at the end of this function.
    run.boxes = driver.messageBoxes;
    return run;
}

void accept(Editor& editor)
{
    editor.acceptButton()->click();
}

} // namespace

// Checks the layout, the initial texts under "%.5f" and the picker set-up of a freshly shown
// editor, then cancels so the bar is left as it was.
TEST_F(editor, form_controls_and_texts)
{
    QTBRates current = sampleBar();
    runEditor(current, nullptr, "%.5f", [](Editor& editor) {
        EXPECT_EQ(forms::text(&editor), "Rates Editor");
        EXPECT_EQ(editor.size(), QSize(234, 363));
        EXPECT_TRUE(editor.fixedBorder());
        EXPECT_FALSE(editor.maximizeBox());
        EXPECT_EQ(editor.startPosition(), forms::StartPosition::CenterParent);
        // An empty expected text means the control's text is not compared; only the picker uses
        // this, since its value is checked through unixTime below.
        const struct {
            const char* name;
            QRect bounds;
            std::string text;
        } controls[] = {
            {"button2", {40, 328, 75, 23}, "Cancel"},
            {"button1", {120, 328, 75, 23}, "Accept"},
            {"textBox1", {40, 75, 152, 20}, "1.23450"},
            {"textBox2", {40, 123, 152, 20}, "1.23500"},
            {"textBox3", {40, 171, 152, 20}, "1.23400"},
            {"textBox4", {40, 219, 152, 20}, "1.23480"},
            {"textBox5", {40, 267, 72, 20}, "12"},
            {"textBox6", {120, 267, 72, 20}, "3"},
            {"checkBox1", {40, 296, 155, 23}, "Validate data integrity"},
            {"picker", {40, 32, 152, 24}, ""},
        };
        for (const auto& c : controls) {
            QWidget* control = editor.findChild<QWidget*>(c.name);
            ASSERT_NE(control, nullptr) << c.name;
            EXPECT_EQ(control->geometry(), c.bounds) << c.name;
            if (!c.text.empty()) {
                EXPECT_EQ(forms::text(control), c.text) << c.name;
            }
        }
        const struct {
            const char* name;
            QPoint at;
            const char* text;
        } labels[] = {{"label1", {40, 11}, "Time"},    {"label2", {40, 59}, "Open"},
                      {"label3", {40, 107}, "High"},   {"label4", {40, 155}, "Low"},
                      {"label5", {40, 203}, "Close"},  {"label6", {40, 251}, "Volume"},
                      {"label7", {120, 251}, "Spread"}};
        for (const auto& l : labels) {
            QWidget* label = editor.findChild<QWidget*>(l.name);
            ASSERT_NE(label, nullptr) << l.name;
            EXPECT_EQ(label->pos(), l.at) << l.name;
            EXPECT_EQ(forms::text(label), l.text) << l.name;
        }
        // Validation starts switched on, which is why other tests click this box once to turn it
        // off.
        EXPECT_TRUE(editor.findChild<QCheckBox*>("checkBox1")->isChecked());
        EXPECT_EQ(editor.acceptButton(), editor.findChild<QPushButton*>("button1"));
        EXPECT_EQ(editor.cancelButton(), editor.findChild<QPushButton*>("button2"));
        EXPECT_TRUE(picker(editor)->showUpDown());
        // The format stops at minutes, which is why the seconds-clearing test below sees a stored
        // time of firstTime + 617 shown as firstTime + 600.
        EXPECT_EQ(picker(editor)->customFormat(), "yyyy'.'MM'.'dd' 'HH':'mm");
        EXPECT_EQ(picker(editor)->unixTime(), firstTime + 600);
        editor.cancelButton()->click();
    });
}

TEST_F(editor, a_comma_decimal_mark_shows_and_reads_prices_with_a_comma)
{
    // Switches the decimal mark to a comma for this test only. Prices are then shown with a comma,
    // and a comma typed into a box is read as the mark.
    fixture::DecimalMark comma(u',');
    QTBRates current = sampleBar();
    const EditorRun run = runEditor(current, nullptr, "%.5f", [](Editor& editor) {
        EXPECT_EQ(boxText(editor, "textBox1"), "1,23450");
        box(editor, "textBox2")->setText("1,5");
        accept(editor);
    });
    EXPECT_EQ(run.result, DialogResult::OK);
    // The open box was not typed into, and its value comes back as exactly 1.2345 rather than a
    // re-read of the five-decimal text.
    EXPECT_EQ(double{current.open}, 1.2345); // a copy: the packed field is not aligned
    EXPECT_EQ(double{current.high}, 1.5);
}

// A format with no precision, plain "%f", gives printf's default of six decimals: 1.2345 shows as
// 1.234500.
TEST_F(editor, precision_0_shows_six_decimals)
{
    QTBRates current = sampleBar();
    runEditor(current, nullptr, "%f", [](Editor& editor) {
        EXPECT_EQ(boxText(editor, "textBox1"), "1.234500");
        editor.cancelButton()->click();
    });
}

// Each box filters its own text down to the first unbroken run of allowed characters. For example,
// "ab12.5x7" keeps "12.5": the run starts at '1' and ends at 'x'. Under the point locale a comma
// is not allowed, so "1,5" keeps "1". A minus sign may only open a run, so "1-5" keeps "1" and
// "--1" keeps "-". The volume and spread boxes allow digits only.
TEST_F(editor, boxes_keep_only_their_first_run_of_allowed_characters)
{
    QTBRates current = sampleBar();
    runEditor(current, nullptr, "%.5f", [](Editor& editor) {
        QLineEdit* price = box(editor, "textBox1");
        price->setText("1.5");
        QTest::keyClick(price, Qt::Key_Comma); // typed at the end, removed at once
        EXPECT_EQ(forms::utf8(price->text()), "1.5");
        price->setText("");
        price->insert("1,5"); // pasted
        EXPECT_EQ(forms::utf8(price->text()), "1");
        price->setText("ab12.5x7");
        EXPECT_EQ(forms::utf8(price->text()), "12.5");
        price->setText("xyz");
        EXPECT_EQ(forms::utf8(price->text()), "");
        price->setText("x-1.5"); // a minus sign leads a run (Accept refuses the negative price)
        EXPECT_EQ(forms::utf8(price->text()), "-1.5");
        price->setText("1-5");
        EXPECT_EQ(forms::utf8(price->text()), "1");
        price->setText("x-"); // a minus sign alone is the start of a price being typed
        EXPECT_EQ(forms::utf8(price->text()), "-");
        price->setText("--1");
        EXPECT_EQ(forms::utf8(price->text()), "-");
        price->setText(QString(QChar(0xD800)) + QStringLiteral("12")); // not UTF-16: no run at all
        EXPECT_EQ(forms::utf8(price->text()), "");
        // The volume box has no sign and no decimal mark, so "-12.5" keeps only "12".
        QLineEdit* volume = box(editor, "textBox5");
        volume->setText("-12.5");
        EXPECT_EQ(forms::utf8(volume->text()), "12");
        volume->setText("-"); // no sign in a box of digits
        EXPECT_EQ(forms::utf8(volume->text()), "");
        editor.cancelButton()->click();
    });
}

// The conversions are called directly on an editor that is never shown. A failed conversion throws
// ConvertionException carrying whatever TextId the caller passed, so each box's own message is
// reported.
TEST_F(editor, conversions_raise_the_text_id_of_the_box)
{
    QTBRates current = sampleBar();
    Editor editor(current, nullptr, "%.5f");
    EXPECT_EQ(editor.toPrice("1.25", TextId::invalidOpen), 1.25);
    EXPECT_EQ(editor.toPrice("0", TextId::invalidOpen), 0.0);
    // Leading zeros are accepted: "0255" reads as 255, the largest value toByte takes here. "256"
    // is refused just below.
    EXPECT_EQ(editor.toByte("0255", TextId::invalidVolume), 255);
    EXPECT_EQ(editor.toByte("0", TextId::invalidVolume), 0);
    // A price must be plain digits with at most one point: an exponent, a sign, a comma under the
    // point locale, a leading space, a lone mark and an empty text are all refused.
    for (const char* text : {"", ".", "1.2.3", "1e5", "-1", "1,5", " 1"})
        EXPECT_THROW(editor.toPrice(text, TextId::invalidHigh), ConvertionException) << text;
    // Values past 32 bits, decimals and an explicit plus sign are refused just like 256.
    for (const char* text : {"", "256", "-1", "4294967296", "1.0", "+1"})
        EXPECT_THROW(editor.toByte(text, TextId::invalidSpread), ConvertionException) << text;
    try {
        editor.toPrice("", TextId::invalidLow);
        // Reached only if toPrice did not throw.
        FAIL();
    } catch (const ConvertionException& e) {
        EXPECT_EQ(e.id, TextId::invalidLow);
        // what() gives a short code text, while toString() gives the readable message that the
        // refusal cases expect in the error box.
        EXPECT_STREQ(e.what(), "5021");
        EXPECT_EQ(e.toString(), "Invalid low price format or value.");
    }
}

// One case of Accept being refused: the boxes to overwrite, an optional new picker time, whether a
// previous bar is passed in, and the error text expected.
struct Refusal {
    const char* name;
    std::map<std::string, std::string> boxes;
    std::optional<uint32_t> time; // the picker's new time
    // When false the editor gets a null previous bar, so no time or year comparison can cause the
    // refusal.
    bool withPrevious;
    const char* message;
};

// Cases are shown by their name.
inline void PrintTo(const Refusal& c, std::ostream* os)
{
    *os << c.name;
}

// Holds the point locale for each parameterised case, as the editor fixture does.
class EditorRefusal : public testing::TestWithParam<Refusal> {
    fixture::UserLocale locale_{fixture::pointLocale};
};

// The previous bar of the refusal cases: 2023-12-31 23:50.
constexpr uint32_t lateInYear = 1704066600;

// After a refused Accept the dialog must stay visible with no result, and what was typed must stay
// in the boxes. The test then cancels, so the run ends with Cancel and the bar byte-identical to
// before.
TEST_P(EditorRefusal, shows_the_reason_and_stays_open_with_the_bar_unchanged)
{
    const Refusal& c = GetParam();
    // The previous bar lies one minute before the edited one and in the same year, so an untouched
    // picker passes both time checks.
    const QTBRates previousBar = sampleBar(lateInYear - 60);
    QTBRates current = sampleBar(lateInYear);
    const QTBRates before = current;
    const EditorRun run =
        runEditor(current, c.withPrevious ? &previousBar : nullptr, "%.5f", [&](Editor& editor) {
            // The map gives the boxes in name order. The editor checks them in its own order
            // whatever order they were typed in, as the first_invalid_box_reported case shows.
            for (const auto& [name, text] : c.boxes)
                box(editor, name.c_str())->setText(forms::qstr(text));
            if (c.time)
                fixture::setPickerTime(picker(editor), *c.time);
            accept(editor);
            EXPECT_TRUE(editor.isVisible());
            EXPECT_EQ(editor.dialogResult(), DialogResult::None);
            for (const auto& [name, text] : c.boxes)
                EXPECT_EQ(boxText(editor, name.c_str()), text) << name; // what was typed stays
            editor.cancelButton()->click();
        });
    EXPECT_EQ(run.result, DialogResult::Cancel);
    EXPECT_TRUE(sameBar(current, before));
    // Exactly one box: the error. Validation stops at the first failure, so no warning or
    // confirmation follows it.
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, c.message);
    EXPECT_EQ(run.boxes[0].caption, "Error");
    EXPECT_EQ(run.boxes[0].icon, forms::MessageBoxIcon::Error);
    EXPECT_EQ(run.boxes[0].buttons, forms::MessageBoxButtons::OK);
}

// Each case's name becomes its test name, so names must be unique and consist of identifier
// characters only.
INSTANTIATE_TEST_SUITE_P(
    editor, EditorRefusal,
    testing::Values(
        Refusal{"empty_open", {{"textBox1", ""}}, {}, true, "Invalid open price format or value."},
        Refusal{
            "two_decimal_marks", {{"textBox2", "1.2.3"}}, {}, true, "Invalid high price format or value."},
        Refusal{"lone_mark", {{"textBox3", "."}}, {}, true, "Invalid low price format or value."},
        Refusal{"empty_close", {{"textBox4", ""}}, {}, true, "Invalid close price format or value."},
        Refusal{"volume_256", {{"textBox5", "256"}}, {}, true, "Invalid volume format or value."},
        Refusal{"empty_volume", {{"textBox5", ""}}, {}, true, "Invalid volume format or value."},
        Refusal{"spread_beyond_32_bits",
                {{"textBox6", "99999999999"}},
                {},
                true,
                "Invalid spread format or value."},
        Refusal{"first_invalid_box_reported",
                {{"textBox6", ""}, {"textBox2", ""}, {"textBox5", "999"}},
                {},
                true,
                "Invalid high price format or value."},
        Refusal{"low_above_high",
                {{"textBox2", "1.1"}, {"textBox3", "1.2"}},
                {},
                false,
                "The low price can not be greater than the high price."},
        Refusal{
            "previous_bars_exact_time",
            {},
            lateInYear - 60,
            true,
            "Invalid date. The date and time can not be less or equal than the date and time of the previous "
            "tick."},
        Refusal{
            "before_the_previous_bar",
            {},
            lateInYear - 3600,
            true,
            "Invalid date. The date and time can not be less or equal than the date and time of the previous "
            "tick."},
        Refusal{"next_year",
                {},
                lateInYear + 600,
                true,
                "Invalid date. The year must be equal than the year of the previous tick."}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// An accept that passes every check, with no time change, shows only the confirmation. Once Yes is
// answered the result is OK and the bar holds the typed values, its time untouched.
TEST_F(editor, accept_writes_the_new_bar_after_the_confirmation)
{
    QTBRates current = sampleBar();
    const EditorRun run = runEditor(current, nullptr, "%.5f", [](Editor& editor) {
        box(editor, "textBox1")->setText("2.5");
        box(editor, "textBox2")->setText("3");
        // The rule is that low may not exceed high, so equal values pass.
        box(editor, "textBox3")->setText("2.5"); // low equal to high passes
        box(editor, "textBox4")->setText("2.75");
        box(editor, "textBox5")->setText("0255");
        box(editor, "textBox6")->setText("0");
        accept(editor);
    });
    EXPECT_EQ(run.result, DialogResult::OK);
    ASSERT_EQ(run.boxes.size(), 1u); // the time did not change: no warning
    EXPECT_EQ(run.boxes[0].caption, "Critical and dangerous decision");
    EXPECT_EQ(run.boxes[0].text,
              "Are you really sure you want to modify the history file?\nIt is very easy to "
              "corrupt it if you do not know what you are doing.\nRemember to make a BACKUP of "
              "your files first!");
    EXPECT_EQ(run.boxes[0].icon, forms::MessageBoxIcon::Question);
    EXPECT_EQ(run.boxes[0].buttons, forms::MessageBoxButtons::YesNo);
    // "0255" was stored as 255 and "0" as 0, and the time stayed at firstTime + 600.
    EXPECT_TRUE(sameBar(current, QTBRates{firstTime + 600, 2.5, 3, 2.5, 2.75, 255, 0}));
}

// Runs twice. With validation on, moving the time by one minute (to firstTime + 660) shows a
// Warning before the confirmation, so there are two boxes. With validation off only the
// confirmation shows. Either way the new time is written.
TEST_F(editor, a_changed_time_warns_only_while_validating)
{
    for (const bool validate : {true, false}) {
        QTBRates current = sampleBar();
        const EditorRun run = runEditor(current, nullptr, "%.5f", [&](Editor& editor) {
            if (!validate)
                editor.findChild<QCheckBox*>("checkBox1")->click();
            fixture::setPickerTime(picker(editor), firstTime + 660);
            accept(editor);
        });
        EXPECT_EQ(run.result, DialogResult::OK);
        EXPECT_EQ(current.time, firstTime + 660u);
        ASSERT_EQ(run.boxes.size(), validate ? 2u : 1u);
        if (validate) {
            EXPECT_EQ(run.boxes[0].caption, "Warning");
            EXPECT_EQ(run.boxes[0].icon, forms::MessageBoxIcon::Warning);
            EXPECT_TRUE(run.boxes[0].text.starts_with("The date and/or time has been modified."));
        }
        EXPECT_EQ(run.boxes.back().caption, "Critical and dangerous decision");
    }
}

// With validation off, neither the low/high order nor the previous bar's time is checked. Here
// high 1.1 and low 1.2 are written as typed, next to a previous bar that lies later than the
// edited one.
TEST_F(editor, low_above_high_passes_without_validation)
{
    QTBRates current = sampleBar();
    const QTBRates previousBar = sampleBar(firstTime + 6000); // later than the bar: not compared either
    const EditorRun run = runEditor(current, &previousBar, "%.5f", [](Editor& editor) {
        editor.findChild<QCheckBox*>("checkBox1")->click();
        box(editor, "textBox2")->setText("1.1");
        box(editor, "textBox3")->setText("1.2");
        accept(editor);
    });
    EXPECT_EQ(run.result, DialogResult::OK);
    EXPECT_EQ(double{current.high}, 1.1); // a copy: the packed field is not aligned
    EXPECT_EQ(double{current.low}, 1.2);
}

// A null previous bar skips both the earlier-time check and the same-year check, so a time in
// another year is written.
TEST_F(editor, the_first_row_has_no_previous_bar_to_compare)
{
    QTBRates current = sampleBar();
    const EditorRun run = runEditor(current, nullptr, "%.5f", [](Editor& editor) {
        fixture::setPickerTime(picker(editor), 946684800); // 2000-01-01, another year
        accept(editor);
    });
    EXPECT_EQ(run.result, DialogResult::OK);
    EXPECT_EQ(current.time, 946684800u);
}

// A stored time with 17 seconds shows as its whole minute. Accepting writes that minute, which
// differs from the stored time, so the time warning appears ahead of the confirmation.
TEST_F(editor, seconds_are_cleared_and_accept_writes_the_whole_minute)
{
    QTBRates current = sampleBar(firstTime + 617);
    const EditorRun run = runEditor(current, nullptr, "%.5f", [](Editor& editor) {
        EXPECT_EQ(picker(editor)->unixTime(), firstTime + 600);
        accept(editor);
    });
    EXPECT_EQ(run.result, DialogResult::OK);
    EXPECT_EQ(current.time, firstTime + 600u);
    ASSERT_EQ(run.boxes.size(), 2u); // the time differs: warned
    EXPECT_EQ(run.boxes[0].caption, "Warning");
}

TEST_F(editor, the_picker_holds_times_of_the_uint32_range)
{
    // 2106-02-07 06:28:15, the last uint32 second: shown as its minute, which is the latest.
    QTBRates current = sampleBar(4294967295u);
    const EditorRun run = runEditor(current, nullptr, "%.5f", [](Editor& editor) {
        // The largest multiple of 60 at or below 4294967295: 4294967295 = 60 × 71582788 + 15, so
        // the picker shows 4294967295 − 15 = 4294967280.
        EXPECT_EQ(picker(editor)->unixTime(), 4294967280);
        picker(editor)->stepBy(1); // a minute later is refused by the picker
        EXPECT_EQ(picker(editor)->unixTime(), 4294967280);
        // Moves to the other end of the range. Accepting then writes time 0, so both ends of the
        // uint32 range can be written.
        fixture::setPickerTime(picker(editor), 0);
        picker(editor)->stepBy(-1); // so is a minute before 1970
        EXPECT_EQ(picker(editor)->unixTime(), 0);
        accept(editor);
    });
    EXPECT_EQ(run.result, DialogResult::OK);
    EXPECT_EQ(current.time, 0u);
}

// Answering No to the confirmation keeps the editor open with the typed text intact. Escape then
// closes it as Cancel, and the bar is not touched.
TEST_F(editor, no_at_the_confirmation_keeps_the_dialog_open_and_the_bar_unchanged)
{
    QTBRates current = sampleBar();
    const QTBRates before = current;
    const EditorRun run = runEditor(
        current, nullptr, "%.5f",
        [](Editor& editor) {
            box(editor, "textBox1")->setText("9.5");
            accept(editor);
            EXPECT_TRUE(editor.isVisible());
            EXPECT_EQ(boxText(editor, "textBox1"), "9.5");
            QTest::keyClick(&editor, Qt::Key_Escape);
        },
        DialogResult::No);
    EXPECT_EQ(run.result, DialogResult::Cancel);
    EXPECT_TRUE(sameBar(current, before));
}

// Cancel shows no box at all and leaves every byte of the bar as it was.
TEST_F(editor, cancel_leaves_the_bar_unchanged)
{
    QTBRates current = sampleBar();
    const QTBRates before = current;
    const EditorRun run = runEditor(current, nullptr, "%.5f", [](Editor& editor) {
        box(editor, "textBox1")->setText("9.5");
        editor.cancelButton()->click();
    });
    EXPECT_EQ(run.result, DialogResult::Cancel);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_TRUE(sameBar(current, before));
}

// ---- Editing a listed bar through the main window -------------------------------------------

namespace {

// Drives the main window against a real file of 100 bars. SetUp writes a fresh file for each test.
// The fields history and original hold what the tests expect the file to contain, and edits are
// compared byte for byte against them.
class Edit : public testing::Test {
protected:
    // Runs after every member is built, so driver and answers exist when fixture::install gets
    // them.
    Edit() { fixture::install(driver, answers); }
    void SetUp() override
    {
        // Clears the library-call counts, so seam::calls() reports only this test's calls, such as
        // beginTransaction.
        seam::reset();
        mkhistory::Options options;
        options.count = 100;
        path = fixture::tempPath();
        // history keeps the generated bars, their body offsets and the separator; original is the
        // file's bytes as read back.
        history = mkhistory::write(options, path);
        original = mkhistory::readFile(path);
    }

    // Answers the open dialog with this test's path and presses the open button. The ASSERT stops
    // only this helper, not the calling test.
    void open(Explorer& in)
    {
        answers.path = path;
        fixture::press(in, "button1");
        ASSERT_EQ(in.historyRows().count(), 100);
    }
    void open() { open(window); }

    // Double-clicks row (none: no row selected) with the editor played by act.
    void edit(Explorer& in, std::optional<int> row, std::function<void(forms::Form&)> act)
    {
        // The editor shown by the double-click is played by act through answers. With no row, the
        // click selects nothing, and the tests check that no editor opens.
        answers.editor = std::move(act);
        fixture::doubleClickRow(in, row);
    }
    void edit(std::optional<int> row, std::function<void(forms::Form&)> act)
    {
        edit(window, row, std::move(act));
    }

    // Puts rates in the place of bar barIndex of the file, before it is opened.
    void replaceBar(uint32_t barIndex, const QTBRates& rates)
    {
        // All three are updated together, so later expectations built with withBar or history.bars
        // include the replaced bar. This must happen before open, so the listing reads the
        // replaced bar.
        original = withBar(barIndex, rates);
        history.bars[barIndex] = rates;
        mkhistory::writeFile(path, original);
    }

    // The boxes shown since the last call, as "caption: text".
    std::vector<std::string> newBoxes() { return fixture::newBoxes(driver, seenBoxes); }

    // The file as it must be with the body of bar barIndex replaced by rates.
    std::vector<uint8_t> withBar(uint32_t barIndex, const QTBRates& rates) const
    {
        std::vector<uint8_t> bytes = original;
        const std::vector<uint8_t> body = mkhistory::body(rates);
        std::copy(body.begin(), body.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(history.positions[barIndex]));
        return bytes;
    }

    fixture::UserLocale locale{fixture::pointLocale};
    std::string path;
    mkhistory::History history;
    std::vector<uint8_t> original;
    Explorer window;
    Answers answers;
    Driver driver;
    // How many of the driver's boxes newBoxes has already passed over.
    size_t seenBoxes = 0;
};

// Sets the editor's boxes; the picker is left alone.
std::function<void(forms::Form&)> typing(std::map<std::string, std::string> texts, bool validate = true)
{
    return [texts, validate](forms::Form& form) {
        if (!validate)
            form.findChild<QCheckBox*>("checkBox1")->click();
        for (const auto& [name, text] : texts)
            form.findChild<QLineEdit*>(name.c_str())->setText(forms::qstr(text));
        form.acceptButton()->click();
    };
}

// The error the library reports when it refuses a corrupt bar and the read option is set to halt.
const char* const corruptMessage =
    "Corrupt rates detected. Either the time, low and high values are invalid.";
// The "caption: text" form of the confirmation, as newBoxes returns it.
const std::string confirmation =
    "Critical and dangerous decision: Are you really sure you want to modify the "
    "history file?\nIt is very easy to corrupt it if you do not know what you "
    "are doing.\nRemember to make a BACKUP of your files first!";
// Shown when the file no longer holds, at the edited bar, what was listed; the edit is then
// dropped before anything is written.
const std::string changedMessage = "Error: The history file has changed since the history was loaded.\n"
                                   "Nothing was written. Reload history and try again.";
const std::string replacedMessage =
    "Error: The history file has been replaced or removed since it was opened.\n"
    "Nothing was read or written. Close it and open it again.";

} // namespace

// An accepted edit of row 5 rewrites exactly the body of bar index 5 and refreshes that row's
// texts and tag. The row above keeps its texts.
TEST_F(Edit, an_accepted_edit_overwrites_the_bar_in_the_file_and_the_rows_texts)
{
    open();
    // The picker is left alone, so the bar keeps its time and no time warning appears.
    const QTBRates edited{history.bars[5].time, 1.5, 1.75, 1.25, 1.625, 200, 9};
    edit(5, typing({{"textBox1", "1.5"},
                    {"textBox2", "1.75"},
                    {"textBox3", "1.25"},
                    {"textBox4", "1.625"},
                    {"textBox5", "200"},
                    {"textBox6", "9"}}));
    ASSERT_EQ(driver.messageBoxes.size(), 1u); // the confirmation only
    EXPECT_EQ(driver.messageBoxes[0].caption, "Critical and dangerous decision");

    EXPECT_EQ(mkhistory::readFile(path), withBar(5, edited)); // every other byte unchanged
    // Shown row numbers start at 1, so row 5 lists as number 6.
    EXPECT_EQ(rowTexts(window, 5), expectedRow(6, edited, "%.5f"));
    EXPECT_EQ(window.historyRows().row(5).tag.barIndex, 5u);
    EXPECT_TRUE(sameBar(window.historyRows().row(5).tag.rates, edited));
    EXPECT_EQ(rowTexts(window, 4), expectedRow(5, history.bars[4], "%.5f"));
}

TEST_F(Edit, the_row_above_is_the_previous_bar)
{
    open();
    // The editor of row 7 is given the bar of row 6 as its previous bar, so taking that bar's
    // exact time is refused.
    edit(7, [&](forms::Form& form) {
        fixture::setPickerTime(picker(form), history.bars[6].time);
        form.acceptButton()->click();
        // The refusal leaves the dialog open, so it has to be cancelled.
        form.cancelButton()->click();
    });
    ASSERT_EQ(driver.messageBoxes.size(), 1u);
    EXPECT_TRUE(driver.messageBoxes[0].text.starts_with("Invalid date. The date and time can not be less"));
    EXPECT_EQ(mkhistory::readFile(path), original);
    // The refusal happens in the editor, before any library transaction begins.
    EXPECT_EQ(seam::calls().beginTransaction, 0);
}

TEST_F(Edit, cancel_no_selection_and_other_periods_change_nothing)
{
    open();
    edit(3, [](forms::Form& form) { form.cancelButton()->click(); });
    // One dialog for the filter answered on open, and one for this editor.
    EXPECT_EQ(driver.dialogs.size(), 2u); // the filter, then the editor
    // With no row selected the double-click opens no editor, so the dialog count stays at 2.
    edit(std::nullopt, typing({{"textBox1", "5"}}));
    EXPECT_EQ(driver.dialogs.size(), 2u);
    EXPECT_TRUE(sameBar(window.historyRows().row(3).tag.rates, history.bars[3]));

    answers.filter.periodEntry = 4; // 5 Minutes
    // Reloads at the 5-minute period. Rows listed at another period take no edit: no dialog, no
    // box and no transaction.
    fixture::press(window, "button3");
    ASSERT_EQ(window.loadedPeriod(), 5u);
    const size_t dialogs = driver.dialogs.size();
    const size_t boxes = driver.messageBoxes.size();
    edit(1, typing({{"textBox1", "5"}}));
    EXPECT_EQ(driver.dialogs.size(), dialogs);
    EXPECT_EQ(driver.messageBoxes.size(), boxes);
    EXPECT_EQ(seam::calls().beginTransaction, 0);
    EXPECT_EQ(mkhistory::readFile(path), original);
}

// With halt set, a bar whose high is below its low (validation off) is refused by the library. The
// confirmation is followed by the library's error, the file and the row stay as they were, and the
// transaction is ended, so the next edit (the volume of bar 20) goes through.
TEST_F(Edit, halt_on_a_corrupt_edit_writes_nothing_and_the_next_edit_works)
{
    answers.filter.overrideOptions = true;
    answers.filter.halt = true;
    open();

    edit(10, typing({{"textBox2", "1.0"}, {"textBox3", "2.0"}}, false)); // high below low
    ASSERT_EQ(driver.messageBoxes.size(), 2u);
    EXPECT_EQ(driver.messageBoxes[1].caption, "QTB Error");
    EXPECT_EQ(driver.messageBoxes[1].text, corruptMessage);
    EXPECT_EQ(rowTexts(window, 10), expectedRow(11, history.bars[10], "%.5f"));
    EXPECT_TRUE(sameBar(window.historyRows().row(10).tag.rates, history.bars[10]));

    EXPECT_EQ(mkhistory::readFile(path), original);

    // The failed edit's transaction has been ended.
    const size_t boxes = driver.messageBoxes.size();
    edit(20, typing({{"textBox5", "1"}}));
    EXPECT_EQ(driver.messageBoxes.size(), boxes + 1); // the confirmation only
    QTBRates edited = history.bars[20];
    edited.volume = 1;
    EXPECT_EQ(mkhistory::readFile(path), withBar(20, edited));
    EXPECT_EQ(rowTexts(window, 20), expectedRow(21, edited, "%.5f"));
}

// With ignore set, the library drops the corrupt bar without an error of its own, so the window
// reports that the update may not have been applied. The file and the row keep the old bar.
TEST_F(Edit, ignore_drops_a_corrupt_edit_and_the_row_keeps_its_texts)
{
    answers.filter.overrideOptions = true;
    answers.filter.ignore = true;
    open();

    edit(10, typing({{"textBox2", "1.0"}, {"textBox3", "2.0"}}, false));
    ASSERT_EQ(driver.messageBoxes.size(), 2u);
    EXPECT_EQ(driver.messageBoxes[1].caption, "Error");
    EXPECT_EQ(driver.messageBoxes[1].text,
              "Something wrong happened while trying to update history data.\nTry "
              "reloading history to check if changes were applied.");
    EXPECT_EQ(mkhistory::readFile(path), original);
    EXPECT_EQ(rowTexts(window, 10), expectedRow(11, history.bars[10], "%.5f"));

    // The row keeps the bar the file holds: the next edit of the row starts from it.
    edit(10, [&](forms::Form& form) {
        // The next editor starts from the row's stored bar, not from the dropped edit.
        EXPECT_EQ(boxText(form, "textBox2"), fixture::priceText(history.bars[10].high, "%.5f", "."));
        EXPECT_EQ(boxText(form, "textBox3"), fixture::priceText(history.bars[10].low, "%.5f", "."));
        form.cancelButton()->click();
    });
}

// ---- Reads after an edit ----------------------------------------------------------------------

namespace {

// The file listed under "Ignore corrupted rates", then bar 10 moved to 00:16 through the editor:
// bars 11 to 16 now stand out of sequence, and a fresh read under that option passes over them.
// The commit leaves the library's reading just after bar 10, as it was before the write (00:10).
class EditThenRead : public Edit {
protected:
    // Moves bar 10 to bar 16's time while reading under "Ignore corrupted rates", then makes
    // original the edited file, so later byte checks start from it. The final newBoxes call skips
    // the boxes of this set-up.
    void SetUp() override
    {
        Edit::SetUp();
        answers.filter.overrideOptions = true;
        answers.filter.ignore = true;
        open();
        QTBRates moved = history.bars[10];
        moved.time = history.bars[16].time;
        edit(10, [&](forms::Form& form) {
            fixture::setPickerTime(picker(form), moved.time);
            form.acceptButton()->click();
        });
        original = withBar(10, moved);
        ASSERT_EQ(mkhistory::readFile(path), original);
        newBoxes();
    }

    // From bar index 11 on: file bar 17 on in a fresh read (83 bars).
    static fixture::FilterSettings fromBar11(bool overrideOptions)
    {
        fixture::FilterSettings filter;
        filter.byRange = true;
        filter.rangeStart = 11;
        filter.overrideOptions = overrideOptions;
        filter.ignore = overrideOptions;
        return filter;
    }

    // A window that opens the file now, under "Ignore corrupted rates" from bar index 11.
    void openFresh(Explorer& fresh)
    {
        // The filter and path are set just before the press that opens the file, as every open
        // through the fixture requires.
        answers.filter = fromBar11(true);
        answers.path = path;
        fixture::press(fresh, "button1");
    }
};

} // namespace

// The old window reloads from bar index 11 without overriding options, and it must list the same
// 83 bars, with the same indexes, as a window that opens the file fresh.
TEST_F(EditThenRead, a_reload_lists_what_a_fresh_read_lists_and_its_first_row_takes_an_edit)
{
    // Without an override the handle keeps "Ignore corrupted rates".
    answers.filter = fromBar11(false);
    fixture::press(window, "button3");
    Explorer fresh;
    openFresh(fresh);
    ASSERT_EQ(fresh.historyRows().count(), 83);
    ASSERT_EQ(window.historyRows().count(), 83);
    for (int row = 0; row < 83; ++row) {
        EXPECT_EQ(window.historyRows().row(row).tag.barIndex, fresh.historyRows().row(row).tag.barIndex)
            << row;
        EXPECT_TRUE(sameBar(window.historyRows().row(row).tag.rates, fresh.historyRows().row(row).tag.rates))
            << row;
    }
    EXPECT_TRUE(sameBar(window.historyRows().row(0).tag.rates, history.bars[17]));
    newBoxes();

    // Row 0 carries bar index 17, so its edit is written at file bar 17 and not at bar 11.
    edit(0, typing({{"textBox5", "9"}}));
    EXPECT_EQ(newBoxes(), std::vector<std::string>{confirmation});
    QTBRates edited = history.bars[17];
    edited.volume = 9;
    EXPECT_EQ(mkhistory::readFile(path), withBar(17, edited));
}

// Exports from the reloaded old window and from a fresh window. Both must export 83 rates and
// write identical CSV text.
TEST_F(EditThenRead, a_history_export_writes_what_a_fresh_read_gives)
{
    const std::string afterEdit = fixture::tempPath("_after_edit.csv");
    answers.filter = fromBar11(false);
    answers.path = afterEdit;
    fixture::press(window, "button5");
    Explorer fresh;
    openFresh(fresh);
    const std::string fromFresh = fixture::tempPath("_fresh.csv");
    answers.path = fromFresh;
    fixture::press(fresh, "button5");
    EXPECT_EQ(newBoxes(),
              (std::vector<std::string>{"Success: Exported rates: 83.", "Success: Exported rates: 83."}));
    const auto text = [](const std::string& csv) {
        const std::vector<uint8_t> bytes = mkhistory::readFile(csv);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text(afterEdit), text(fromFresh));
}

// ---- Edits of a file that others change ----------------------------------------------------

TEST_F(Edit, a_file_rewritten_with_a_shift_since_the_listing_takes_no_edit)
{
    // The window lists the file first, and the file is rewritten only afterwards.
    open();
    // Another program rewrites the file in place with one older bar in front: every bar stands one
    // place later, and bar index 10 now names the 00:09 bar.
    const QTBRates older = sampleBar(history.bars[0].time - 60);
    std::vector<uint8_t> shifted = original;
    // The insert point is four bytes before the first bar's body. inFront holds the file's
    // separator and the older bar, so every later body moves by inFront.size() bytes, which the
    // expected file below uses.
    const auto firstBar = shifted.begin() + static_cast<std::ptrdiff_t>(history.positions[0] - 4);
    std::vector<uint8_t> inFront;
    mkhistory::appendBar(inFront, history.separator, older);
    shifted.insert(firstBar, inFront.begin(), inFront.end());
    mkhistory::writeFile(path, shifted);

    // Row 10 no longer matches bar index 10 of the file, so the edit is dropped after the
    // confirmation with the changed-file error. No byte is written and no transaction starts.
    edit(10, typing({{"textBox4", "1.5"}}));
    EXPECT_EQ(newBoxes(), (std::vector<std::string>{confirmation, changedMessage}));
    EXPECT_EQ(mkhistory::readFile(path), shifted);
    EXPECT_EQ(rowTexts(window, 10), expectedRow(11, history.bars[10], "%.5f"));
    EXPECT_EQ(seam::calls().beginTransaction, 0);

    // Listed again, the rows show the file as it is, and the same edit goes where its row shows.
    fixture::press(window, "button3");
    newBoxes();
    ASSERT_EQ(window.historyRows().count(), 101);
    ASSERT_TRUE(sameBar(window.historyRows().row(11).tag.rates, history.bars[10]));
    edit(11, typing({{"textBox4", "1.5"}}));
    EXPECT_EQ(newBoxes(), std::vector<std::string>{confirmation});
    QTBRates edited = history.bars[10];
    edited.close = 1.5;
    std::vector<uint8_t> expected = shifted;
    const std::vector<uint8_t> body = mkhistory::body(edited);
    std::copy(body.begin(), body.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(history.positions[10] + inFront.size()));
    EXPECT_EQ(mkhistory::readFile(path), expected);
}

// Both windows list the same file. The first edit of bar 5 changes the file, so the second
// window's edit of bar 5 is refused as a changed file. The first edit stays, and the second
// window's row still shows the old bar.
TEST_F(Edit, two_windows_editing_one_bar_the_second_is_refused_and_the_first_edit_stays)
{
    Explorer second;
    open();
    open(second);

    edit(5, typing({{"textBox4", "1.2"}}));
    QTBRates first = history.bars[5];
    first.close = 1.2;
    ASSERT_EQ(mkhistory::readFile(path), withBar(5, first));
    newBoxes();

    edit(second, 5, typing({{"textBox2", "1.3"}}));
    EXPECT_EQ(newBoxes(), (std::vector<std::string>{confirmation, changedMessage}));
    EXPECT_EQ(mkhistory::readFile(path), withBar(5, first));
    EXPECT_EQ(rowTexts(window, 5), expectedRow(6, first, "%.5f"));
    EXPECT_EQ(rowTexts(second, 5), expectedRow(6, history.bars[5], "%.5f"));
}

TEST_F(Edit, a_file_replaced_by_rename_or_removed_takes_no_edit_and_lists_nothing)
{
    // A hard link made after opening keeps the opened file reachable, so its bytes can be checked
    // once path names another file or nothing.
    const std::string opened = fixture::tempPath("_opened.qtb"); // a second name of the opened file
    const std::string other = fixture::tempPath("_other.qtb");
    const struct {
        const char* name;
        bool removed;
    } cases[] = {{"renamed over", false}, {"removed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the original file, with the link from the previous pass removed.
        // std::filesystem::remove returns false for a missing file, so the first pass does not
        // throw.
        mkhistory::writeFile(path, original);
        std::filesystem::remove(opened);
        Explorer in;
        open(in);
        std::filesystem::create_hard_link(path, opened);
        mkhistory::Options options;
        options.count = 100;
        // Another seed gives different bytes, so the renamed-over file can be told from the opened
        // one.
        options.seed = 2;
        const std::vector<uint8_t> otherBytes = mkhistory::write(options, other).bytes;
        if (c.removed)
            std::filesystem::remove(path);
        else
            std::filesystem::rename(other, path);
        newBoxes();

        // The edit is refused as a replaced file, and so is the reload that follows its
        // clear-history question. The window keeps its 100 rows, and neither file is written.
        edit(in, 5, typing({{"textBox4", "1.2"}}));
        EXPECT_EQ(newBoxes(), (std::vector<std::string>{confirmation, replacedMessage}));
        fixture::press(in, "button3");
        EXPECT_EQ(newBoxes(),
                  (std::vector<std::string>{"Clear history?: Are you really sure you want to clear the "
                                            "previously loaded history?",
                                            replacedMessage}));
        EXPECT_EQ(in.historyRows().count(), 100);

        EXPECT_EQ(mkhistory::readFile(opened), original);
        if (c.removed)
            EXPECT_FALSE(std::filesystem::exists(path));
        else
            EXPECT_EQ(mkhistory::readFile(path), otherBytes);
    }
    EXPECT_EQ(seam::calls().beginTransaction, 0);
}

// With validation off, bar 50 is moved five minutes earlier and its close changed. The library
// refuses the write with a transaction error. The row, the next editor and the validation of row
// 51 all still use the bar the file holds.
TEST_F(Edit, a_failed_write_leaves_the_row_as_the_file_holds_it)
{
    answers.filter.overrideOptions = true;
    answers.filter.ignore = true;
    open();
    const uint32_t time50 = history.bars[50].time;

    // Bar 50 moved before bar 49: the library refuses it where it would be written.
    edit(50, [&](forms::Form& form) {
        form.findChild<QCheckBox*>("checkBox1")->click();
        fixture::setPickerTime(picker(form), time50 - 300);
        form.findChild<QLineEdit*>("textBox4")->setText("1.5");
        form.acceptButton()->click();
    });
    EXPECT_EQ(newBoxes(),
              (std::vector<std::string>{confirmation, "QTB Error: Invalid transaction operation."}));
    EXPECT_TRUE(sameBar(window.historyRows().row(50).tag.rates, history.bars[50]));

    // The editor opens on the bar the file holds.
    edit(50, [&](forms::Form& form) {
        EXPECT_EQ(picker(form)->unixTime(), time50);
        EXPECT_EQ(boxText(form, "textBox4"), fixture::priceText(history.bars[50].close, "%.5f", "."));
        form.cancelButton()->click();
    });
    // The next row is validated against it: bar 51 cannot take bar 50's time.
    edit(51, [&](forms::Form& form) {
        // Bar 50's stored time is still its old one, so giving bar 51 that same time is refused as
        // not later than the previous bar.
        fixture::setPickerTime(picker(form), time50);
        form.acceptButton()->click();
        form.cancelButton()->click();
    });
    EXPECT_EQ(newBoxes(),
              std::vector<std::string>{"Error: Invalid date. The date and time can not be less or equal "
                                       "than the date and time of the previous tick."});
    EXPECT_EQ(mkhistory::readFile(path), original);
}

TEST_F(Edit, prices_left_alone_keep_the_files_values)
{
    // Bar 5: a negative low. Bar 6: more digits than the precision of 5, and a low of -0.
    QTBRates negative = history.bars[5];
    negative.low = -0.5;
    replaceBar(5, negative);
    const QTBRates precise{
        history.bars[6].time, 1.123456789, 1.98765432101, -0.0, 0.30000000000000004, 40, 2};
    replaceBar(6, precise);
    open();

    // Only the volume edited: the negative low shows with its sign and is refused.
    edit(5, [](forms::Form& form) {
        // A stored negative price shows with its sign. Accept re-reads every box, so the negative
        // low is refused even though only the volume was typed.
        EXPECT_EQ(boxText(form, "textBox3"), "-0.50000");
        form.findChild<QLineEdit*>("textBox5")->setText("7");
        form.acceptButton()->click();
        EXPECT_EQ(boxText(form, "textBox3"), "-0.50000");
        form.cancelButton()->click();
    });
    EXPECT_EQ(newBoxes(), std::vector<std::string>{"Error: Invalid low price format or value."});
    EXPECT_EQ(mkhistory::readFile(path), original);

    // Only the volume edited: every price is written back as the file held it.
    edit(6, [](forms::Form& form) {
        // Shown rounded to five decimals. The write below still holds the full stored doubles, and
        // the low keeps its negative zero sign, both of which the byte comparison would catch.
        EXPECT_EQ(boxText(form, "textBox1"), "1.12346");
        EXPECT_EQ(boxText(form, "textBox3"), "-0.00000");
        form.findChild<QLineEdit*>("textBox5")->setText("7");
        form.acceptButton()->click();
    });
    EXPECT_EQ(newBoxes(), std::vector<std::string>{confirmation});
    QTBRates edited = precise;
    edited.volume = 7;
    EXPECT_EQ(mkhistory::readFile(path), withBar(6, edited));
    EXPECT_TRUE(sameBar(window.historyRows().row(6).tag.rates, edited));
}

TEST_F(Edit, a_nan_or_infinite_price_opens_without_digits_and_is_refused_until_one_is_typed)
{
    QTBRates unusual = history.bars[7];
    unusual.high = std::numeric_limits<double>::quiet_NaN(); // the library lets such highs and lows pass
    unusual.low = -std::numeric_limits<double>::infinity();
    replaceBar(7, unusual);
    open();

    // The NaN high shows an empty box, and the first Accept is refused with the high's message,
    // since high is checked before low. Once both prices are typed, the confirmation appears and
    // the typed values are written with the volume of 7.
    edit(7, [](forms::Form& form) {
        EXPECT_EQ(boxText(form, "textBox2"), "");
        EXPECT_EQ(boxText(form, "textBox3"), "-"); // the sign is all a box keeps of "-inf"
        form.findChild<QLineEdit*>("textBox5")->setText("7");
        form.acceptButton()->click();
        form.findChild<QLineEdit*>("textBox2")->setText("1.3");
        form.findChild<QLineEdit*>("textBox3")->setText("1.2");
        form.acceptButton()->click();
    });
    EXPECT_EQ(newBoxes(),
              (std::vector<std::string>{"Error: Invalid high price format or value.", confirmation}));
    QTBRates edited = unusual;
    edited.high = 1.3;
    edited.low = 1.2;
    edited.volume = 7;
    EXPECT_EQ(mkhistory::readFile(path), withBar(7, edited));
}

// A minus sign typed first stays in its box, so a typed negative price is refused as one the file
// holds is, and never written as its absolute value.
TEST_F(Edit, a_negative_price_typed_key_by_key_is_refused_and_nothing_is_written)
{
    open();
    const struct {
        const char* box;
        const char* message;
    } cases[] = {{"textBox1", "Error: Invalid open price format or value."},
                 {"textBox2", "Error: Invalid high price format or value."},
                 {"textBox3", "Error: Invalid low price format or value."},
                 {"textBox4", "Error: Invalid close price format or value."}};
    // Each of the four price boxes gets its own editor on bar 5. Validation is off, so only the
    // price check can refuse.
    for (const auto& c : cases) {
        edit(5, [&](forms::Form& form) {
            form.findChild<QCheckBox*>("checkBox1")->click(); // no other test stands in the way
            QLineEdit* price = form.findChild<QLineEdit*>(c.box);
            price->selectAll();
            // Keys arrive one by one, so the filter first sees "-" alone and keeps it as the start
            // of a price, which lets "-1.5" survive whole.
            QTest::keyClicks(price, "-1.5");
            EXPECT_EQ(forms::utf8(price->text()), "-1.5") << c.box;
            form.acceptButton()->click();
            form.cancelButton()->click();
        });
        // Each refusal shows only the box's own error, with no confirmation, because the check
        // fails before it.
        EXPECT_EQ(newBoxes(), std::vector<std::string>{c.message});
    }
    EXPECT_EQ(mkhistory::readFile(path), original);
    EXPECT_EQ(seam::calls().beginTransaction, 0);
}
