// The filter dialog: how bars are read from the open history file. The period to aggregate to
// (24 fixed periods or a custom number of minutes), an optional range of bars, an optional date
// range and the parsing options handed to the library.
//
// The main window keeps each instance and shows it modally whenever it needs settings; a showing
// ends by hiding the dialog, so every control keeps its state for the next showing. Read the
// accessors after a showing that returned OK:
//
//     if (filter.showDialog() == forms::DialogResult::OK) {
//         const uint32_t period = filter.period();
//         const QTBParsingOptions options = filter.parsingOptions();
//         ...
//     }
#ifndef EXPLORER_FILTER_H
#define EXPLORER_FILTER_H

#include "controls.h"
#include "form.h"
#include "qtb.h"

#include <cstdint>
#include <string>

namespace explorer {

class DateTimePicker;

class Filter : public forms::Form {
public:
    Filter();

    // Minutes of the selected period entry, or the custom number (at least 1). Follows the
    // user's edits as they happen.
    uint32_t period() const;
    // The selected entry's text; for the custom entry "Custom (90 Minutes)" or "Custom (1 Minute)".
    std::string periodText() const;
    bool filterByRange() const;
    bool filterByDate() const;
    // The first bar to read (the number in the start box).
    uint32_t rangeStart() const;
    // How many bars to read; 0 means no limit.
    uint32_t rangeCount() const;
    // The pickers' values in seconds since 1970-01-01, their fields read as UTC.
    int64_t startDate() const;
    int64_t endDate() const;
    bool overrideParsingOptions() const;
    // The record that the last successful Accept built (the library's default before the first).
    QTBParsingOptions parsingOptions() const;

protected:
    // Once, when the dialog's window exists: the pickers start on the current minute, the
    // period list on "1 Minute" and the separator list on "Standard".
    void onHandleCreated() override;

private:
    void initializeComponent();

    void onAcceptClick();
    void onCancelClick();
    void onRangeCheckClick();
    void onDateCheckClick();
    void onOverrideCheckClick();
    void onHaltCheckClick();
    void onStartTextChanged();
    void onCountTextChanged();
    void onCustomPeriodTextChanged();
    void onCustomSeparatorTextChanged();
    void onPeriodChanged();
    void onSeparatorChanged();

    // Keeps a number box valid: stores a valid number in field, else puts field back as text.
    void numberBoxChanged(forms::TextBox* box, uint32_t& field, bool zeroRefused);
    bool customPeriodSelected() const;

    forms::Button* button1 = nullptr;
    forms::Button* button2 = nullptr;
    forms::CheckBox* checkBox1 = nullptr;
    forms::GroupBox* groupBox1 = nullptr;
    forms::Label* label1 = nullptr;
    forms::Label* label2 = nullptr;
    forms::TextBox* textBox1 = nullptr;
    forms::TextBox* textBox2 = nullptr;
    forms::CheckBox* checkBox2 = nullptr;
    forms::GroupBox* groupBox2 = nullptr;
    forms::Label* label3 = nullptr;
    forms::Label* label4 = nullptr;
    forms::GroupBox* groupBox3 = nullptr;
    forms::Label* label5 = nullptr;
    forms::Label* label6 = nullptr;
    forms::ComboBox* comboBox1 = nullptr;
    forms::TextBox* textBox3 = nullptr;
    forms::Label* label7 = nullptr;
    forms::GroupBox* groupBox4 = nullptr;
    forms::Label* label9 = nullptr;
    forms::ComboBox* comboBox2 = nullptr;
    forms::Label* label10 = nullptr;
    forms::TextBox* textBox4 = nullptr;
    forms::CheckBox* checkBox3 = nullptr;
    forms::CheckBox* checkBox4 = nullptr;
    forms::CheckBox* checkBox5 = nullptr;
    forms::CheckBox* checkBox6 = nullptr;
    DateTimePicker* startPicker = nullptr;
    DateTimePicker* endPicker = nullptr;

    uint32_t rangeStart_ = 0;
    uint32_t rangeCount_ = 0;
    uint32_t period_ = 1;
    QTBParsingOptions parsingOptions_{};
};

} // namespace explorer

#endif
