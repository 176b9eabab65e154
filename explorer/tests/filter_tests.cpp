// Tests of the filter dialog, shown headless through the forms driver: its layout, the number
// boxes and the hexadecimal box, the period list, Accept's checks and the record it builds, and
// the state kept between showings.
#include "filter.h"

#include "dtp.h"
#include "period.h"
#include "testing.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace explorer;

namespace {

using forms::DialogResult;
using forms::MessageBoxButtons;
using forms::MessageBoxIcon;

// Each test gets a fresh Filter and test driver. Tests that need the dialog live do their steps
// inside show(). The driver records every message box the dialog raises in messageBoxes, so a
// refused Accept can be checked without anyone clicking the box away.
class FilterDialog : public testing::Test {
protected:
    // Looks a child up by its object name. A miss is recorded as a failed expectation carrying the
    // name and returns nullptr, so a caller that goes on to use the pointer must assert first, as
    // the layout loop does.
    template <class T>
    T* control(const char* name)
    {
        // findChild searches all descendants, so controls placed inside a group box are found by
        // name as well.
        T* found = filter.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit* box(const char* name) { return control<QLineEdit>(name); }
    QCheckBox* check(const char* name) { return control<QCheckBox>(name); }
    QComboBox* combo(const char* name) { return control<QComboBox>(name); }
    DateTimePicker* picker(const char* name) { return control<DateTimePicker>(name); }

    // Shows the dialog; action plays the user while it is shown. The result is the dialog's.
    DialogResult show(const std::function<void()>& action)
    {
        // The hook is replaced on every showing. Capturing action by reference holds because
        // showDialog returns before show does. Returning None leaves the result to whatever the
        // action's clicks set.
        driver.onDialog = [&](forms::Form& form) {
            // The driver must hand over this very form and call the hook while it is visible, so
            // every change the action makes acts on a shown dialog.
            EXPECT_EQ(&form, &filter);
            EXPECT_TRUE(filter.isVisible());
            action();
            return DialogResult::None;
        };
        // A showing that ends without a successful Accept comes back as Cancel, as the
        // empty-separator test checks.
        return filter.showDialog();
    }

    // Types text into a box at its cursor, key by key (replacing a selection).
    static void type(QLineEdit* edit, const char* text) { QTest::keyClicks(edit, text); }

    // button1 is the dialog's accept button. A click runs Accept's checks, which can refuse with a
    // message box and leave the dialog open.
    void accept() { control<QPushButton>("button1")->click(); }

    // Checks "Override parsing options" and picks a separator entry, within a showing.
    void chooseSeparator(int entry, const char* hex = "")
    {
        // A click toggles, so it is sent only when the box is unchecked. Calling this twice in one
        // showing must not uncheck it and disable groupBox4.
        if (!check("checkBox6")->isChecked())
            check("checkBox6")->click();
        // The separator list is None, Standard, Custom at entries 0, 1, 2.
        combo("comboBox2")->setCurrentIndex(entry);
        // The hex text defaults to empty, so choosing entry 2 with no text leads Accept to refuse
        // an empty custom separator.
        box("textBox4")->setText(hex);
    }

    Filter filter;
    forms::testing::Driver driver;
};

// Copies the first customSeparatorLength bytes of the option's array, so comparing with a vector
// checks both the length and the bytes.
std::vector<uint8_t> customBytes(const QTBParsingOptions& options)
{
    return {options.customSeparator, options.customSeparator + options.customSeparatorLength};
}

} // namespace

TEST_F(FilterDialog, lays_out_every_control_with_its_text_and_state)
{
    // createHandle builds the controls without showing the dialog, so no driver hook is needed
    // here.
    filter.createHandle();
    EXPECT_EQ(forms::text(&filter), "Filter Rates");
    EXPECT_EQ(filter.size(), QSize(378, 539));
    EXPECT_TRUE(filter.fixedBorder());
    EXPECT_FALSE(filter.maximizeBox());
    EXPECT_EQ(filter.acceptButton(), control<QPushButton>("button1"));
    EXPECT_EQ(filter.cancelButton(), control<QPushButton>("button2"));

    // parent "" stands for the dialog itself. A zero width means the control sizes to its text, so
    // only its position is checked. text "" skips the text check. enabled is the control's own
    // setting.
    struct Expected {
        const char* name;
        const char* parent;
        QRect bounds;
        const char* text;
        bool enabled;
    };
    const Expected controls[] = {
        {"button1", "", {192, 504, 75, 23}, "Accept", true},
        {"button2", "", {112, 504, 75, 23}, "Cancel", true},
        {"checkBox1", "", {8, 104, 187, 23}, "Filter by range", true},
        {"groupBox1", "", {8, 128, 360, 72}, "", false},
        {"label1", "groupBox1", {56, 19, 0, 0}, "Start", true},
        {"label2", "groupBox1", {208, 19, 0, 0}, "Count", true},
        {"textBox1", "groupBox1", {56, 35, 96, 20}, "0", true},
        {"textBox2", "groupBox1", {208, 35, 96, 20}, "0", true},
        {"checkBox2", "", {8, 208, 195, 23}, "Filter by date", true},
        {"groupBox2", "", {8, 232, 360, 76}, "", false},
        {"label3", "groupBox2", {56, 19, 0, 0}, "Start date", true},
        {"label4", "groupBox2", {208, 19, 0, 0}, "End date", true},
        {"groupBox3", "", {8, 16, 360, 84}, "Timeframe", true},
        {"label5", "groupBox3", {56, 19, 0, 0}, "Period", true},
        {"label6", "groupBox3", {208, 19, 0, 0}, "Custom period", true},
        {"comboBox1", "groupBox3", {56, 35, 96, 21}, "1 Minute", true},
        {"textBox3", "groupBox3", {208, 35, 96, 20}, "1", false},
        {"label7",
         "groupBox3",
         {8, 62, 344, 16},
         "Values other than 1 minute are experimental for the time being.",
         true},
        {"groupBox4", "", {8, 344, 360, 144}, "", false},
        {"label9", "groupBox4", {56, 19, 0, 0}, "Separator", true},
        {"comboBox2", "groupBox4", {56, 35, 96, 21}, "Standard", true},
        {"label10", "groupBox4", {208, 19, 0, 0}, "Custom separator (HEX)", true},
        {"textBox4", "groupBox4", {208, 35, 96, 20}, "", false},
        {"checkBox3", "groupBox4", {56, 64, 195, 23}, "FastParse (Experimental)", true},
        {"checkBox4", "groupBox4", {56, 88, 195, 23}, "Halt on corrupted rates", true},
        {"checkBox5", "groupBox4", {56, 112, 195, 23}, "Ignore corrupted rates", true},
        {"checkBox6", "", {8, 318, 195, 23}, "Override parsing options", true},
        {"startPicker", "groupBox2", {56, 35, 120, 24}, "", true},
        {"endPicker", "groupBox2", {208, 35, 120, 24}, "", true},
    };
    for (const Expected& e : controls) {
        SCOPED_TRACE(e.name);
        auto* widget = control<QWidget>(e.name);
        ASSERT_NE(widget, nullptr);
        // An empty parent name means the control sits directly on the filter.
        const QWidget* parent = *e.parent ? control<QWidget>(e.parent) : &filter;
        EXPECT_EQ(widget->parentWidget(), parent);
        if (e.bounds.width() == 0) { // sized to its text
            EXPECT_EQ(widget->pos(), e.bounds.topLeft());
        } else {
            EXPECT_EQ(widget->geometry(), e.bounds);
        }
        if (*e.text) {
            EXPECT_EQ(forms::text(widget), e.text);
        }
        // isEnabledTo(parent) reads the control's own flag and ignores a disabled ancestor. For
        // example, textBox1 is expected enabled although groupBox1 starts disabled.
        EXPECT_EQ(widget->isEnabledTo(widget->parentWidget()), e.enabled); // its own setting
        // Every check box in the list starts unchecked.
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            EXPECT_FALSE(box->isChecked());
        }
    }
    // Sixteen hex digits make eight separator bytes, the longest case the Accept test converts.
    EXPECT_EQ(box("textBox4")->maxLength(), 16);
    EXPECT_EQ(control<QLabel>("label7")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(control<QLabel>("label7")->alignment(), Qt::AlignTop | Qt::AlignHCenter);
    EXPECT_TRUE(picker("startPicker")->showUpDown());
    EXPECT_TRUE(picker("endPicker")->showUpDown());
    // The quoted parts are literal separators. The format ends at minutes, matching pickers that
    // start on a whole minute.
    EXPECT_EQ(picker("startPicker")->displayFormat(), "yyyy'.'MM'.'dd' 'HH':'mm");
}

TEST_F(FilterDialog, starts_with_the_defaults_of_its_fields)
{
    filter.createHandle();
    EXPECT_EQ(filter.period(), 1u);
    EXPECT_EQ(filter.periodText(), "1 Minute");
    EXPECT_EQ(filter.rangeStart(), 0u);
    EXPECT_EQ(filter.rangeCount(), 0u);
    EXPECT_FALSE(filter.filterByRange());
    EXPECT_FALSE(filter.filterByDate());
    EXPECT_FALSE(filter.overrideParsingOptions());

    // memcmp compares byte by byte, so every field, including the flags and custom separator
    // bytes, must equal the zeroed record apart from the Standard separator.
    QTBParsingOptions expected{};
    expected.separator = QTB_SEPARATOR_STANDARD;
    const QTBParsingOptions options = filter.parsingOptions();
    EXPECT_EQ(std::memcmp(&options, &expected, sizeof options), 0);

    // The pickers start on a whole minute.
    for (const char* name : {"startPicker", "endPicker"}) {
        // A zero year would mean the picker was never set. Zero seconds and milliseconds mean a
        // whole minute.
        const SYSTEMTIME st = picker(name)->getSystemTime();
        EXPECT_NE(st.wYear, 0) << name;
        EXPECT_EQ(st.wSecond, 0) << name;
        EXPECT_EQ(st.wMilliseconds, 0) << name;
    }
    // startDate is in Unix seconds, so a whole minute divides by 60. For example, 3600 is minute
    // 60.
    EXPECT_EQ(filter.startDate() % 60, 0);
}

TEST_F(FilterDialog, lists_the_periods_in_order_then_custom)
{
    // Minutes paired with their labels. 1440 is 24×60 for a day, 10080 is 7×1440 for a week, and
    // 43200, 129600, 259200 and 525600 are 30, 90, 180 and 365 days.
    const std::pair<uint32_t, const char*> periods[] = {
        {1, "1 Minute"},    {2, "2 Minutes"},        {3, "3 Minutes"},       {4, "4 Minutes"},
        {5, "5 Minutes"},   {6, "6 Minutes"},        {10, "10 Minutes"},     {12, "12 Minutes"},
        {15, "15 Minutes"}, {20, "20 Minutes"},      {30, "30 Minutes"},     {60, "1 Hour"},
        {120, "2 Hours"},   {180, "3 Hours"},        {240, "4 Hours"},       {360, "6 Hours"},
        {480, "8 Hours"},   {720, "12 Hours"},       {1440, "1 Day"},        {10080, "1 Week"},
        {43200, "1 Month"}, {129600, "1 Trimester"}, {259200, "1 Semester"}, {525600, "1 Year"},
    };
    filter.createHandle();
    QComboBox* list = combo("comboBox1");
    // 24 fixed periods plus Custom at index 24.
    ASSERT_EQ(list->count(), 25);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        list->setCurrentIndex(i);
        EXPECT_EQ(list->currentText().toStdString(), periods[i].second);
        EXPECT_EQ(filter.period(), periods[i].first);
        EXPECT_EQ(filter.periodText(), periods[i].second);
        // The custom box stays disabled while a fixed period is chosen.
        EXPECT_FALSE(box("textBox3")->isEnabled());
    }
    EXPECT_EQ(list->itemText(24), "Custom");

    QComboBox* separators = combo("comboBox2");
    ASSERT_EQ(separators->count(), 3);
    EXPECT_EQ(separators->itemText(0), "None");
    EXPECT_EQ(separators->itemText(1), "Standard");
    EXPECT_EQ(separators->itemText(2), "Custom");

    // A Period pairs a minute count with a text id, and toString gives that text.
    const Period hour(60, TextId::period1Hour);
    EXPECT_EQ(hour.minutes, 60u);
    EXPECT_EQ(hour.toString(), "1 Hour");
}

TEST_F(FilterDialog, number_boxes_keep_a_valid_number)
{
    // typed is set into the box, shown is the text it must then hold, and stored is the field read
    // back. A refused input leaves "12" and 12. 4294967295 fits in 32 bits, but 4294967296
    // overflows and is refused. Leading zeros stay in the text yet store 7, and a 20-digit string
    // of leading zeros plus the maximum still fits.
    struct Case {
        const char* typed;
        const char* shown;
        uint32_t stored;
    };
    // Each case starts from the box holding "12" (stored 12).
    const Case cases[] = {
        {"4294967295", "4294967295", 4294967295u},
        {"4294967296", "12", 12},
        {"99999999999999999999", "12", 12},
        {"007", "007", 7},
        {"0", "0", 0},
        {"00000000004294967295", "00000000004294967295", 4294967295u},
        {"", "12", 12},
        {"-1", "12", 12},
        {"+1", "12", 12},
        {" 1", "12", 12},
        {"1 ", "12", 12},
        {"1.5", "12", 12},
        {"\xd9\xa3", "12", 12}, // an Arabic-Indic digit is no ASCII digit
    };
    show([&] {
        // Turns on range filtering so the range group is enabled while its boxes are edited.
        check("checkBox1")->click();
        for (const char* name : {"textBox1", "textBox2"}) {
            QLineEdit* edit = box(name);
            // Picks the field bound to the box under test, rangeStart for textBox1 and rangeCount
            // otherwise.
            auto field = [&] {
                return std::string(name) == "textBox1" ? filter.rangeStart() : filter.rangeCount();
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << name << " typed '" << c.typed << "'");
                // Resetting to "12" first makes a refusal visible as the text staying "12".
                edit->setText("12");
                // setText goes through the same check as typing. fromUtf8 makes the two-byte case
                // arrive as a single character.
                edit->setText(QString::fromUtf8(c.typed));
                EXPECT_EQ(edit->text().toStdString(), c.shown);
                EXPECT_EQ(field(), c.stored);
            }
        }
    });
}

TEST_F(FilterDialog, typing_into_a_number_box_puts_back_the_stored_value)
{
    show([&] {
        check("checkBox1")->click();
        QLineEdit* start = box("textBox1");
        start->selectAll();
        // Typing over the selection replaces it. Then "a" makes "12a", which is refused, so the
        // text stays "12".
        type(start, "12");
        EXPECT_EQ(start->text(), "12");
        type(start, "a");
        EXPECT_EQ(start->text(), "12");
        EXPECT_EQ(filter.rangeStart(), 12u);
        start->selectAll();
        // Deleting all of it would leave an empty box, which is refused like an empty setText, so
        // the stored 12 is put back.
        QTest::keyClick(start, Qt::Key_Delete);
        EXPECT_EQ(start->text(), "12");
        EXPECT_EQ(filter.rangeStart(), 12u);
    });
}

TEST_F(FilterDialog, custom_period_box_refuses_zero_and_follows_the_list)
{
    show([&] {
        QComboBox* list = combo("comboBox1");
        QLineEdit* custom = box("textBox3");
        // Choosing Custom enables the box. The period becomes the box's value, 1, until something
        // else is typed.
        list->setCurrentIndex(24);
        EXPECT_TRUE(custom->isEnabled());
        EXPECT_EQ(filter.period(), 1u);
        EXPECT_EQ(filter.periodText(), "Custom (1 Minute)");

        custom->selectAll();
        type(custom, "90");
        EXPECT_EQ(filter.period(), 90u);
        EXPECT_EQ(filter.periodText(), "Custom (90 Minutes)");

        // "0", "" and "000" would give a period of zero or none, so each is refused and 90 stays.
        custom->setText("0");
        EXPECT_EQ(custom->text(), "90");
        custom->setText("");
        EXPECT_EQ(custom->text(), "90");
        custom->setText("000");
        EXPECT_EQ(custom->text(), "90");
        EXPECT_EQ(filter.period(), 90u);

        // Entry 11 is 60 minutes. The custom box is disabled but keeps 90, which returns when
        // Custom is chosen again.
        list->setCurrentIndex(11);
        EXPECT_EQ(filter.period(), 60u);
        EXPECT_EQ(filter.periodText(), "1 Hour");
        EXPECT_FALSE(custom->isEnabled());
        EXPECT_EQ(custom->text(), "90");

        list->setCurrentIndex(24);
        EXPECT_EQ(filter.period(), 90u);
        custom->setText("1");
        // A count of 1 takes the singular "Minute" and 2 the plural.
        EXPECT_EQ(filter.periodText(), "Custom (1 Minute)");
        custom->setText("2");
        EXPECT_EQ(filter.periodText(), "Custom (2 Minutes)");
    });
}

TEST_F(FilterDialog, hex_box_keeps_the_first_run_of_hex_digits)
{
    // The box keeps the first run of hex digits and drops what comes before and after. For
    // example, "zz12abXY" skips "zz", keeps "12ab" and stops at "X". The 20-digit input is cut to
    // 16 by the box's maximum length.
    const std::pair<const char*, const char*> cases[] = {
        {"xyz", ""},
        {"12 34", "12"},
        {"zz12abXY", "12ab"},
        {"aBcD09", "aBcD09"},
        {"0123456789abcdef0123", "0123456789abcdef"}, // at most 16 characters
        {"g", ""},
        {"\u00E91F", "1F"}, // an accented letter is no digit
        {"\uFF112", "2"},   // nor is a full-width one
    };
    show([&] {
        // Custom enables the hex box even while the override box is what gates its group.
        chooseSeparator(2);
        QLineEdit* hex = box("textBox4");
        EXPECT_TRUE(hex->isEnabled());
        for (const auto& [typed, kept] : cases) {
            SCOPED_TRACE(typed);
            hex->setText(typed);
            EXPECT_EQ(hex->text().toStdString(), kept);
        }
        // The box is read as program text, where a lone surrogate is a "?": the digits after it stay.
        hex->setText(QString(QChar(0xD800)) + QStringLiteral("AB"));
        EXPECT_EQ(hex->text(), "AB");
        hex->setText("");
        // Typed key by key, "4" is kept and "4q" reduces to its first run, "4".
        type(hex, "4q");
        EXPECT_EQ(hex->text(), "4");

        // Standard disables the hex box but leaves its text, so choosing Custom again brings the
        // same digits back.
        combo("comboBox2")->setCurrentIndex(1);
        EXPECT_FALSE(hex->isEnabled());
        EXPECT_EQ(hex->text(), "4");
    });
}

TEST_F(FilterDialog, check_boxes_enable_their_groups)
{
    show([&] {
        const std::pair<const char*, const char*> heads[] = {
            {"checkBox1", "groupBox1"}, {"checkBox2", "groupBox2"}, {"checkBox6", "groupBox4"}};
        for (const auto& [head, group] : heads) {
            SCOPED_TRACE(head);
            // Each head box enables its group when checked and disables it when unchecked.
            check(head)->click();
            EXPECT_TRUE(control<QGroupBox>(group)->isEnabled());
            check(head)->click();
            EXPECT_FALSE(control<QGroupBox>(group)->isEnabled());
        }

        check("checkBox1")->click();
        box("textBox1")->setText("5");
        // Disabling the group keeps the text, and rangeStart still reads 5, since the number
        // fields follow the edits and not the group's state.
        check("checkBox1")->click();
        EXPECT_FALSE(box("textBox1")->isEnabled());
        EXPECT_EQ(box("textBox1")->text(), "5");
        EXPECT_EQ(filter.rangeStart(), 5u);

        // Checking halt (checkBox4) disables ignore (checkBox5) but leaves it checked. Unchecking
        // halt enables it again with the check still there.
        check("checkBox6")->click();
        check("checkBox5")->click();
        check("checkBox4")->click();
        EXPECT_FALSE(check("checkBox5")->isEnabled());
        EXPECT_TRUE(check("checkBox5")->isChecked());
        check("checkBox4")->click();
        EXPECT_TRUE(check("checkBox5")->isEnabled());
        EXPECT_TRUE(check("checkBox5")->isChecked());
    });
}

TEST_F(FilterDialog, accept_refuses_an_end_date_before_the_start_date)
{
    const DialogResult result = show([&] {
        check("checkBox2")->click();
        // unixTime sets a picker in Unix seconds, here a start of 120 after an end of 60.
        picker("startPicker")->unixTime(120);
        picker("endPicker")->unixTime(60);
        accept();
        // A refused Accept keeps the dialog shown with no result and records exactly one warning
        // box.
        EXPECT_TRUE(filter.isVisible());
        EXPECT_EQ(filter.dialogResult(), DialogResult::None);
        ASSERT_EQ(driver.messageBoxes.size(), 1u);
        const auto& box = driver.messageBoxes[0];
        EXPECT_EQ(box.text, "The start date must be less or equal to the end date.");
        EXPECT_EQ(box.caption, "Invalid date range");
        EXPECT_EQ(box.buttons, MessageBoxButtons::OK);
        EXPECT_EQ(box.icon, MessageBoxIcon::Warning);

        // Equal dates pass, since the check only needs the start to be no later than the end.
        picker("endPicker")->unixTime(120); // the same minute passes
        accept();
    });
    EXPECT_EQ(result, DialogResult::OK);
    // The second Accept raised no further box.
    EXPECT_EQ(driver.messageBoxes.size(), 1u);
    EXPECT_TRUE(filter.filterByDate());
    EXPECT_EQ(filter.startDate(), 120);
    EXPECT_EQ(filter.endDate(), 120);
}

// Without checkBox2 the date order is not checked, and a time before 1970 is read back as it was
// set.
TEST_F(FilterDialog, date_check_is_skipped_without_filter_by_date)
{
    const DialogResult result = show([&] {
        picker("startPicker")->unixTime(120);
        picker("endPicker")->unixTime(-60);
        accept();
    });
    EXPECT_EQ(result, DialogResult::OK);
    EXPECT_TRUE(driver.messageBoxes.empty());
    EXPECT_EQ(filter.endDate(), -60);
}

// With the override box unchecked, groupBox4 is disabled. Accept still checks the separator entry,
// refuses Custom with an empty hex box, and leaves the stored options unchanged.
TEST_F(FilterDialog, accept_refuses_an_empty_custom_separator_even_without_override)
{
    QTBParsingOptions before{};
    const DialogResult result = show([&] {
        combo("comboBox2")->setCurrentIndex(2);
        before = filter.parsingOptions();
        accept();
        ASSERT_EQ(driver.messageBoxes.size(), 1u);
        const auto& box = driver.messageBoxes[0];
        EXPECT_EQ(box.text, "The custom parsing separator can not be empty.");
        EXPECT_EQ(box.caption, "Invalid parsing option");
        EXPECT_EQ(box.buttons, MessageBoxButtons::OK);
        EXPECT_EQ(box.icon, MessageBoxIcon::Warning);
        EXPECT_TRUE(filter.isVisible());
        const QTBParsingOptions after = filter.parsingOptions();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    });
    // The refused Accept never closed the dialog, so the showing ends as Cancel.
    EXPECT_EQ(result, DialogResult::Cancel);
}

TEST_F(FilterDialog, accept_turns_the_hex_text_into_separator_bytes)
{
    struct Case {
        const char* hex;
        std::vector<uint8_t> bytes;
    };
    // An odd digit count gives the leading digit a byte of its own: "F" becomes 0x0F, and "ABC"
    // becomes 0x0A then 0xBC. The cases run in order on one Filter, so the "00" case after the
    // eight-byte case also proves the bytes past the new length are zeroed.
    const Case cases[] = {
        {"F", {0x0F}},
        {"ABC", {0x0A, 0xBC}},
        {"ff", {0xFF}},
        {"84881801", {0x84, 0x88, 0x18, 0x01}},
        {"0123456789aBcDeF", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {"00", {0x00}},
    };
    // The same Filter is shown once per case, so each Accept overwrites the previous one's
    // options.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        ASSERT_EQ(show([&] {
                      chooseSeparator(2, c.hex);
                      accept();
                  }),
                  DialogResult::OK);
        const QTBParsingOptions options = filter.parsingOptions();
        EXPECT_EQ(options.separator, uint32_t{QTB_SEPARATOR_CUSTOM});
        EXPECT_EQ(customBytes(options), c.bytes);
        for (size_t i = c.bytes.size(); i < sizeof options.customSeparator; ++i)
            EXPECT_EQ(options.customSeparator[i], 0) << i;
    }

    // Choosing None or Standard keeps the custom bytes of the last Accept.
    for (const auto& [entry, separator] :
         {std::pair{0, QTB_SEPARATOR_NONE}, std::pair{1, QTB_SEPARATOR_STANDARD}}) {
        // The last custom Accept was "00", so None and Standard must leave one byte, 0x00.
        ASSERT_EQ(show([&] {
                      chooseSeparator(entry);
                      accept();
                  }),
                  DialogResult::OK);
        const QTBParsingOptions options = filter.parsingOptions();
        EXPECT_EQ(options.separator, uint32_t{separator});
        EXPECT_EQ(customBytes(options), (std::vector<uint8_t>{0x00}));
    }
}

TEST_F(FilterDialog, accept_reads_the_flags_and_ignores_only_without_halt)
{
    struct Case {
        bool fast, halt, ignore;
        uint8_t fastParse, haltOnCorruptedRates, ignoreCorruptedRates;
    };
    // Ignore is stored as 1 only when halt is off. With halt and ignore both checked, as in the
    // fifth case, ignore is stored as 0.
    const Case cases[] = {
        {false, false, false, 0, 0, 0}, {true, false, false, 1, 0, 0}, {false, true, false, 0, 1, 0},
        {false, false, true, 0, 0, 1},  {false, true, true, 0, 1, 0},  {true, true, true, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fast << c.halt << c.ignore);
        ASSERT_EQ(show([&] {
                      // Override stays checked across showings, so it is clicked only the first
                      // time. The loop clears halt left by the previous case before setting
                      // ignore.
                      if (!check("checkBox6")->isChecked())
                          check("checkBox6")->click();
                      // Ignore first: a checked halt box disables it.
                      for (auto [name, wanted] :
                           {std::pair{"checkBox4", false}, std::pair{"checkBox5", c.ignore},
                            std::pair{"checkBox3", c.fast}, std::pair{"checkBox4", c.halt}})
                          if (check(name)->isChecked() != wanted)
                              check(name)->click();
                      accept();
                  }),
                  DialogResult::OK);
        const QTBParsingOptions options = filter.parsingOptions();
        EXPECT_EQ(options.fastParse, c.fastParse);
        EXPECT_EQ(options.haltOnCorruptedRates, c.haltOnCorruptedRates);
        EXPECT_EQ(options.ignoreCorruptedRates, c.ignoreCorruptedRates);
        // The separator list was never touched, so Accept stores its starting entry, Standard.
        EXPECT_EQ(options.separator, uint32_t{QTB_SEPARATOR_STANDARD});
    }

    // The flags are read also while their group is disabled.
    ASSERT_EQ(show([&] {
                  // The last case left override checked, so this click unchecks it. FastParse
                  // stays checked from the last case and is still read.
                  check("checkBox6")->click();
                  EXPECT_FALSE(filter.overrideParsingOptions());
                  accept();
              }),
              DialogResult::OK);
    EXPECT_EQ(filter.parsingOptions().fastParse, 1);
}

TEST_F(FilterDialog, reopening_after_cancel_shows_the_previous_settings)
{
    ASSERT_EQ(show([&] {
                  check("checkBox1")->click();
                  box("textBox1")->setText("100");
                  box("textBox2")->setText("61");
                  check("checkBox2")->click();
                  picker("startPicker")->unixTime(3600);
                  picker("endPicker")->unixTime(7200);
                  combo("comboBox1")->setCurrentIndex(24);
                  box("textBox3")->setText("90");
                  chooseSeparator(2, "ab");
                  check("checkBox4")->click();
                  // button2 is the cancel button, so none of these edits go through Accept.
                  control<QPushButton>("button2")->click();
              }),
              DialogResult::Cancel);
    EXPECT_FALSE(filter.isVisible());
    // The numbers follow the edits; the parsing options wait for Accept.
    EXPECT_EQ(filter.period(), 90u);
    EXPECT_EQ(filter.rangeStart(), 100u);
    EXPECT_EQ(filter.rangeCount(), 61u);
    EXPECT_EQ(filter.parsingOptions().separator, uint32_t{QTB_SEPARATOR_STANDARD});

    // The same Filter keeps every control's state, so the second showing opens on the cancelled
    // edits.
    ASSERT_EQ(show([&] {
                  EXPECT_TRUE(check("checkBox1")->isChecked());
                  EXPECT_TRUE(control<QGroupBox>("groupBox1")->isEnabled());
                  EXPECT_EQ(box("textBox1")->text(), "100");
                  EXPECT_EQ(box("textBox2")->text(), "61");
                  EXPECT_TRUE(check("checkBox2")->isChecked());
                  EXPECT_EQ(filter.startDate(), 3600);
                  EXPECT_EQ(filter.endDate(), 7200);
                  EXPECT_EQ(combo("comboBox1")->currentIndex(), 24);
                  EXPECT_EQ(box("textBox3")->text(), "90");
                  EXPECT_TRUE(box("textBox3")->isEnabled());
                  EXPECT_EQ(combo("comboBox2")->currentIndex(), 2);
                  EXPECT_EQ(box("textBox4")->text(), "ab");
                  EXPECT_TRUE(check("checkBox4")->isChecked());
                  // Halt is still checked, so the ignore box stays disabled.
                  EXPECT_FALSE(check("checkBox5")->isEnabled());
                  accept();
              }),
              DialogResult::OK);
    EXPECT_EQ(filter.periodText(), "Custom (90 Minutes)");
    EXPECT_TRUE(filter.filterByRange());
    EXPECT_TRUE(filter.overrideParsingOptions());
    // "ab" has an even digit count, so it converts to the single byte 0xAB.
    EXPECT_EQ(customBytes(filter.parsingOptions()), (std::vector<uint8_t>{0xAB}));
    EXPECT_EQ(filter.parsingOptions().haltOnCorruptedRates, 1);
}

TEST_F(FilterDialog, enter_accepts_and_escape_cancels)
{
    // Escape maps to the cancel button and Return to the accept button. With default settings
    // Accept has nothing to refuse, so Return ends as OK.
    EXPECT_EQ(show([&] { QTest::keyClick(&filter, Qt::Key_Escape); }), DialogResult::Cancel);
    EXPECT_EQ(show([&] { QTest::keyClick(&filter, Qt::Key_Return); }), DialogResult::OK);
}
