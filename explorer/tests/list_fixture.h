// Helpers of the list and editor tests: fixture paths, the user's regional settings,
// pressing the main window's buttons and double-clicking its list, answering the open dialog, the
// filter dialog, the editor and the message boxes through the forms driver, and the texts a list
// row must show, made here with printf and gmtime rather than with the program's own routines.
#ifndef EXPLORER_TESTS_LIST_FIXTURE_H
#define EXPLORER_TESTS_LIST_FIXTURE_H

#include "dtp.h"
#include "explorer.h"
#include "filter.h"
#include "regional.h"
#include "tempfiles.h"
#include "testing.h"
#include "text.h"
#include "userlocale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <locale.h>

namespace fixture {

// A path in the running test's folder, named for what it holds (suffix: ".qtb", "_second.qtb", ...).
inline std::string tempPath(const std::string& suffix = ".qtb")
{
    return testsupport::tempPath("history" + suffix);
}

using testsupport::UserLocale;

// A user whose decimal mark is a point and list separator a comma; every system has it.
inline const char* const pointLocale = "C";

// Replaces the regional decimal mark (a single unit; the list separator is ";") for the life of
// the object, whatever the locale.
class DecimalMark {
public:
    explicit DecimalMark(char16_t mark)
    {
        mark_ = mark;
        previous_ =
            explorer::setLocaleInfoFunction([](uint32_t, uint32_t item, char16_t* buffer, int size) -> int {
                if (size == 0)
                    return 2;
                if (size < 2)
                    return 0;
                buffer[0] = item == explorer::LOCALE_SDECIMAL ? mark_ : u';';
                buffer[1] = 0;
                return 2;
            });
    }
    ~DecimalMark() { explorer::setLocaleInfoFunction(previous_); }

private:
    static inline char16_t mark_ = u'.';
    explorer::LocaleInfoFunction previous_;
};

// Presses the window's button of that name, as a user does: it must be enabled.
inline void press(forms::Form& window, const char* name)
{
    auto* button = forms::testing::control<QPushButton>(window, name);
    ASSERT_TRUE(button->isEnabled()) << name << " cannot be pressed";
    button->click();
}

// Double-clicks the main window's list on row, selected first; with no row, on the first row
// while none is selected (the edit looks at the selection, not at the place clicked).
inline void doubleClickRow(forms::Form& window, std::optional<int> row)
{
    auto* list = forms::testing::control<forms::ListView>(window, "listView1");
    list->clearSelection();
    if (row)
        list->selectRow(*row);
    emit list->doubleClicked(list->model()->index(row.value_or(0), explorer::columnTime));
}

struct FilterSettings {
    int periodEntry = 0; // entry of the period list (0: 1 Minute, 4: 5 Minutes)
    bool byRange = false;
    uint32_t rangeStart = 0;
    uint32_t rangeCount = 0;
    bool byDate = false;
    int64_t startDate = 0; // seconds since 1970; the pickers reach from 1752 to 9999
    int64_t endDate = 0;
    bool overrideOptions = false;
    bool halt = false;
    bool ignore = false;
};

inline void setChecked(forms::Form& form, const char* name, bool checked)
{
    auto* box = form.findChild<QCheckBox*>(name);
    ASSERT_NE(box, nullptr) << name;
    if (box->isChecked() != checked)
        box->click(); // the dialog's own click handler runs
}

inline explorer::DateTimePicker* picker(forms::Form& form, const char* name)
{
    return dynamic_cast<explorer::DateTimePicker*>(form.findChild<QWidget*>(name));
}

inline void setPickerTime(explorer::DateTimePicker* picker, int64_t time)
{
    picker->fileTime(explorer::unixEpochFileTime + time * explorer::fileTimeUnitsPerSecond);
}

// Sets the filter dialog's controls as the user would; Accept is left to the caller.
inline void applyFilter(forms::Form& filter, const FilterSettings& settings)
{
    filter.findChild<QComboBox*>("comboBox1")->setCurrentIndex(settings.periodEntry);
    setChecked(filter, "checkBox1", settings.byRange);
    filter.findChild<QLineEdit*>("textBox1")->setText(QString::number(settings.rangeStart));
    filter.findChild<QLineEdit*>("textBox2")->setText(QString::number(settings.rangeCount));
    setChecked(filter, "checkBox2", settings.byDate);
    setPickerTime(picker(filter, "startPicker"), settings.startDate);
    setPickerTime(picker(filter, "endPicker"), settings.endDate);
    setChecked(filter, "checkBox6", true); // the option boxes can be clicked while enabled
    setChecked(filter, "checkBox4", settings.halt);
    setChecked(filter, "checkBox5", settings.ignore);
    setChecked(filter, "checkBox6", settings.overrideOptions);
}

// How the driver answers the showings of the main window's operations.
struct Answers {
    std::optional<std::string> path; // the open dialog's choice; none: cancelled
    FilterSettings filter;
    bool acceptFilter = true;
    std::function<void(forms::Form&)> editor; // acts on the rates editor; none: Cancel
    forms::DialogResult clearAnswer = forms::DialogResult::Yes;
    forms::DialogResult confirmAnswer = forms::DialogResult::Yes;
};

inline void install(forms::testing::Driver& driver, Answers& answers)
{
    driver.onFileDialog = [&answers](const forms::FileDialog&) { return answers.path; };
    driver.onDialog = [&answers](forms::Form& form) {
        if (dynamic_cast<explorer::Filter*>(&form) != nullptr) {
            applyFilter(form, answers.filter);
            if (answers.acceptFilter)
                form.acceptButton()->click();
            return forms::DialogResult::None; // the dialog's own result counts
        }
        if (answers.editor) {
            answers.editor(form);
            return forms::DialogResult::None;
        }
        return forms::DialogResult::Cancel;
    };
    driver.onMessageBox = [&answers](const forms::testing::MessageBoxCall& box) {
        if (box.caption == "Clear history?")
            return answers.clearAnswer;
        if (box.caption == "Critical and dangerous decision")
            return answers.confirmAnswer;
        return forms::DialogResult::OK;
    };
    // A handler's exception ends in the error form: the test fails with its text.
    driver.onErrorForm = [](const std::string& text) {
        ADD_FAILURE() << "error form: " << text;
        return true;
    };
}

// The message boxes the driver has shown since the first `seen` of them, as "caption: text";
// seen then counts them all.
inline std::vector<std::string> newBoxes(const forms::testing::Driver& driver, size_t& seen)
{
    std::vector<std::string> texts;
    for (size_t i = seen; i < driver.messageBoxes.size(); ++i)
        texts.push_back(driver.messageBoxes[i].caption + ": " + driver.messageBoxes[i].text);
    seen = driver.messageBoxes.size();
    return texts;
}

// The eight cell texts of a row, as the list shows them.
inline std::vector<std::string> rowTexts(const explorer::Explorer& window, int row)
{
    std::vector<std::string> texts;
    for (int column = 0; column < 8; ++column)
        texts.push_back(forms::utf8(window.historyRows().cellText(row, column)));
    return texts;
}

inline std::string timeText(uint32_t time)
{
    const std::time_t seconds = time;
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    char text[64];
    std::snprintf(text, sizeof text, "%04u.%02u.%02u %02u:%02u", static_cast<unsigned>(fields.tm_year + 1900),
                  static_cast<unsigned>(fields.tm_mon + 1), static_cast<unsigned>(fields.tm_mday),
                  static_cast<unsigned>(fields.tm_hour), static_cast<unsigned>(fields.tm_min));
    return text;
}

inline std::string priceText(double value, const std::string& priceFormat, const std::string& decimalMark)
{
    // printf's own text, in the C locale whatever the environment says.
    const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(c);
    char text[512];
    std::snprintf(text, sizeof text, priceFormat.c_str(), value);
    uselocale(previous);
    freelocale(c);
    std::string result;
    for (const char* c = text; *c != 0; ++c) {
        if (*c == '.')
            result += decimalMark;
        else
            result += *c;
    }
    return result;
}

// The texts a freshly listed row shows for a bar.
inline std::vector<std::string> expectedRow(int number, const QTBRates& rates, const std::string& priceFormat,
                                            const std::string& decimalMark = ".")
{
    return {std::to_string(number),
            timeText(rates.time),
            priceText(rates.open, priceFormat, decimalMark),
            priceText(rates.high, priceFormat, decimalMark),
            priceText(rates.low, priceFormat, decimalMark),
            priceText(rates.close, priceFormat, decimalMark),
            std::to_string(rates.volume),
            std::to_string(rates.spread)};
}

} // namespace fixture

#endif
