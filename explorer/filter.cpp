/*
 * A modal dialog that gathers the options for reading bars. These are a period in minutes, an
 * optional range of bars given by start and count, an optional date range from two pickers, and
 * parsing options whose separator is none, standard or custom hexadecimal bytes. The number boxes
 * keep period_, rangeStart_ and rangeCount_ current as the user types, and each reverts to its
 * last valid value. parsingOptions_ is replaced only when Accept passes every check. The check
 * boxes and pickers are read live by the getters, so their values are those left when the dialog
 * closed.
 */
#include "filter.h"

#include "dtp.h"
#include "firstrun.h"
#include "handlers.h"
#include "messagebox.h"
#include "period.h"
#include "text.h"
#include "texts.h"

#include <QColor>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace explorer {

namespace {

// One or more hexadecimal digits: the custom separator box keeps the first such run.
const QRegularExpression hexRegex(QStringLiteral("[0-9A-Fa-f]+"));

// The fixed entries of the period list: minutes and text id. A month, a trimester, a semester
// and a year are fixed numbers of days (30, 90, 180, 365).
constexpr std::array<std::pair<uint32_t, TextId>, 24> fixedPeriods{{
    {1, TextId::period1Minute},         {2, TextId::period2Minutes},       {3, TextId::period3Minutes},
    {4, TextId::period4Minutes},        {5, TextId::period5Minutes},       {6, TextId::period6Minutes},
    {10, TextId::period10Minutes},      {12, TextId::period12Minutes},     {15, TextId::period15Minutes},
    {20, TextId::period20Minutes},      {30, TextId::period30Minutes},     {60, TextId::period1Hour},
    {120, TextId::period2Hours},        {180, TextId::period3Hours},       {240, TextId::period4Hours},
    {360, TextId::period6Hours},        {480, TextId::period8Hours},       {720, TextId::period12Hours},
    {1440, TextId::period1Day},         {10080, TextId::period1Week},      {43200, TextId::period1Month},
    {129600, TextId::period1Trimester}, {259200, TextId::period1Semester}, {525600, TextId::period1Year},
}};

// The third entry of comboBox2, after none (0) and standard (1), in the order the constructor adds
// them.
constexpr int customSeparatorEntry = 2;

// A whole text of ASCII digits (leading zeros allowed) whose value fits 32 bits.
std::optional<uint32_t> toUInt32(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Overflow is caught digit by digit. value is at most UINT32_MAX before each step, so
        // value * 10 + 9 fits in 64 bits. Example: 4294967295 is accepted, while 4294967296 passes
        // nine digits and fails at the last one.
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// Any character that is neither a digit nor a to f is read as if it were A to F. Callers must
// therefore pass only hexadecimal digits, which is all the custom separator box keeps.
uint8_t hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    return static_cast<uint8_t>(c - 'A' + 10);
}

} // namespace

Filter::Filter()
{
    initializeComponent();

    // The placeholders set by initializeComponent are replaced here with the looked-up texts.
    forms::setText(this, getString(TextId::filterCaption));
    const std::pair<QWidget*, TextId> texts[] = {
        {button1, TextId::acceptButton},         {button2, TextId::cancelButton},
        {checkBox1, TextId::filterByRangeCheck}, {label1, TextId::rangeStartLabel},
        {label2, TextId::rangeCountLabel},       {checkBox2, TextId::filterByDateCheck},
        {label3, TextId::startDateLabel},        {label4, TextId::endDateLabel},
        {groupBox3, TextId::timeframeGroup},     {label5, TextId::periodLabel},
        {label6, TextId::customPeriodLabel},     {label7, TextId::experimentalPeriodNote},
        {label9, TextId::separatorLabel},        {label10, TextId::customSeparatorLabel},
        {checkBox3, TextId::fastParseCheck},     {checkBox4, TextId::haltOnCorruptCheck},
        {checkBox5, TextId::ignoreCorruptCheck}, {checkBox6, TextId::overrideParsingOptionsCheck},
    };
    for (const auto& [control, id] : texts)
        forms::setText(control, getString(id));

    forms::connect(button1, &QPushButton::clicked, this, &Filter::onAcceptClick);
    forms::connect(button2, &QPushButton::clicked, this, &Filter::onCancelClick);
    forms::connect(checkBox1, &QCheckBox::clicked, this, &Filter::onRangeCheckClick);
    forms::connect(textBox1, &QLineEdit::textChanged, this, &Filter::onStartTextChanged);
    forms::connect(textBox2, &QLineEdit::textChanged, this, &Filter::onCountTextChanged);
    forms::connect(checkBox2, &QCheckBox::clicked, this, &Filter::onDateCheckClick);
    forms::connect(comboBox1, &QComboBox::currentIndexChanged, this, &Filter::onPeriodChanged);
    forms::connect(textBox3, &QLineEdit::textChanged, this, &Filter::onCustomPeriodTextChanged);
    forms::connect(comboBox2, &QComboBox::currentIndexChanged, this, &Filter::onSeparatorChanged);
    forms::connect(textBox4, &QLineEdit::textChanged, this, &Filter::onCustomSeparatorTextChanged);
    forms::connect(checkBox4, &QCheckBox::clicked, this, &Filter::onHaltCheckClick);
    forms::connect(checkBox6, &QCheckBox::clicked, this, &Filter::onOverrideCheckClick);

    textBox4->setMaxLength(16);

    setAcceptButton(button1);
    setCancelButton(button2);

    for (const auto& [minutes, id] : fixedPeriods) {
        Period entry(minutes, id);
        // The name is taken before entry is moved into the list.
        const std::string name = entry.toString();
        comboBox1->addEntry(name, std::move(entry));
    }
    // The custom entry lands at index 24, the size of fixedPeriods, which is the index
    // customPeriodSelected tests.
    comboBox1->addEntry(getString(TextId::customPeriod));

    comboBox2->addEntry(getString(TextId::noSeparator));
    comboBox2->addEntry(getString(TextId::standardSeparator));
    comboBox2->addEntry(getString(TextId::customSeparator));

    startPicker = new DateTimePicker(pickerFormat);
    forms::place(startPicker, groupBox2, "startPicker", 56, 35, 120, 24);
    startPicker->showUpDown(true);
    endPicker = new DateTimePicker(pickerFormat);
    forms::place(endPicker, groupBox2, "endPicker", 208, 35, 120, 24);
    endPicker->showUpDown(true);

    parsingOptions_ = QTBParsingOptions{};
    // The standard separator is the entry that onHandleCreated selects in comboBox2.
    parsingOptions_.separator = QTB_SEPARATOR_STANDARD;
}

void Filter::initializeComponent()
{
    using namespace forms;
    setFixedBorder(true);
    setMaximizeBox(false);
    setStartPosition(StartPosition::CenterParent);
    setClientSize(378, 539);
    setText(this, placeholder(TextId::filterCaption));

    button1 = addControl<Button>(this, "button1", 192, 504, 75, 23);
    setText(button1, placeholder(TextId::acceptButton));
    button2 = addControl<Button>(this, "button2", 112, 504, 75, 23);
    setText(button2, placeholder(TextId::cancelButton));

    checkBox1 = addControl<CheckBox>(this, "checkBox1", 8, 104, 187, 23);
    setText(checkBox1, placeholder(TextId::filterByRangeCheck));
    groupBox1 = addControl<GroupBox>(this, "groupBox1", 8, 128, 360, 72);
    // The range group starts disabled, and onRangeCheckClick makes it follow checkBox1. The date
    // group follows checkBox2, and the parsing group follows checkBox6, in the same way.
    groupBox1->setEnabled(false);
    label1 = addControl<Label>(groupBox1, "label1", 56, 19, 46, 13);
    label1->setAutoSize(true);
    setText(label1, placeholder(TextId::rangeStartLabel));
    label2 = addControl<Label>(groupBox1, "label2", 208, 19, 46, 13);
    label2->setAutoSize(true);
    setText(label2, placeholder(TextId::rangeCountLabel));
    textBox1 = addControl<TextBox>(groupBox1, "textBox1", 56, 35, 96, 20);
    setText(textBox1, "0");
    textBox2 = addControl<TextBox>(groupBox1, "textBox2", 208, 35, 96, 20);
    setText(textBox2, "0");

    checkBox2 = addControl<CheckBox>(this, "checkBox2", 8, 208, 195, 23);
    setText(checkBox2, placeholder(TextId::filterByDateCheck));
    groupBox2 = addControl<GroupBox>(this, "groupBox2", 8, 232, 360, 76);
    groupBox2->setEnabled(false);
    label3 = addControl<Label>(groupBox2, "label3", 56, 19, 46, 13);
    label3->setAutoSize(true);
    setText(label3, placeholder(TextId::startDateLabel));
    label4 = addControl<Label>(groupBox2, "label4", 208, 19, 46, 13);
    label4->setAutoSize(true);
    setText(label4, placeholder(TextId::endDateLabel));

    groupBox3 = addControl<GroupBox>(this, "groupBox3", 8, 16, 360, 84);
    setText(groupBox3, placeholder(TextId::timeframeGroup));
    label5 = addControl<Label>(groupBox3, "label5", 56, 19, 46, 13);
    label5->setAutoSize(true);
    setText(label5, placeholder(TextId::periodLabel));
    label6 = addControl<Label>(groupBox3, "label6", 208, 19, 46, 13);
    label6->setAutoSize(true);
    setText(label6, placeholder(TextId::customPeriodLabel));
    comboBox1 = addControl<ComboBox>(groupBox3, "comboBox1", 56, 35, 96, 21);
    textBox3 = addControl<TextBox>(groupBox3, "textBox3", 208, 35, 96, 20);
    // Starts at 1 rather than 0, because the custom period box refuses zero.
    setText(textBox3, "1");
    textBox3->setEnabled(false);
    label7 = addControl<Label>(groupBox3, "label7", 8, 62, 344, 16);
    label7->setForeColor(QColor(255, 0, 0));
    label7->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    setText(label7, placeholder(TextId::experimentalPeriodNote));

    groupBox4 = addControl<GroupBox>(this, "groupBox4", 8, 344, 360, 144);
    groupBox4->setEnabled(false);
    label9 = addControl<Label>(groupBox4, "label9", 56, 19, 46, 13);
    label9->setAutoSize(true);
    setText(label9, placeholder(TextId::separatorLabel));
    comboBox2 = addControl<ComboBox>(groupBox4, "comboBox2", 56, 35, 96, 21);
    label10 = addControl<Label>(groupBox4, "label10", 208, 19, 46, 13);
    label10->setAutoSize(true);
    setText(label10, placeholder(TextId::customSeparatorLabel));
    textBox4 = addControl<TextBox>(groupBox4, "textBox4", 208, 35, 96, 20);
    textBox4->setEnabled(false);
    checkBox3 = addControl<CheckBox>(groupBox4, "checkBox3", 56, 64, 195, 23);
    setText(checkBox3, placeholder(TextId::fastParseCheck));
    checkBox4 = addControl<CheckBox>(groupBox4, "checkBox4", 56, 88, 195, 23);
    setText(checkBox4, placeholder(TextId::haltOnCorruptCheck));
    checkBox5 = addControl<CheckBox>(groupBox4, "checkBox5", 56, 112, 195, 23);
    setText(checkBox5, placeholder(TextId::ignoreCorruptCheck));

    checkBox6 = addControl<CheckBox>(this, "checkBox6", 8, 318, 195, 23);
    setText(checkBox6, placeholder(TextId::overrideParsingOptionsCheck));
}

void Filter::onHandleCreated()
{
    forms::Form::onHandleCreated();
    // The pickers start at the moment their windows were made; drop seconds and milliseconds,
    // which their format does not show.
    for (DateTimePicker* picker : {startPicker, endPicker}) {
        SYSTEMTIME st = picker->getSystemTime();
        st.wSecond = 0;
        st.wMilliseconds = 0;
        picker->setSystemTime(st);
    }
    // Selects the first fixed period (1 minute) and the standard separator (index 1).
    comboBox1->setCurrentIndex(0);
    comboBox2->setCurrentIndex(1);
}

uint32_t Filter::period() const
{
    return period_;
}

std::string Filter::periodText() const
{
    if (const Period* entry = comboBox1->selectedObject<Period>())
        return entry->toString();
    // Any value above 1 takes the plural unit. Example: a custom 90 gives the customPeriod text,
    // then " (90 ", the plural unit and ")".
    const std::string unit = getString(period_ > 1 ? TextId::minutesUnit : TextId::minuteUnit);
    return getString(TextId::customPeriod) + " (" + std::to_string(period_) +
           withArgument(" %s)", "%s", unit);
}

bool Filter::filterByRange() const
{
    return checkBox1->isChecked();
}

bool Filter::filterByDate() const
{
    return checkBox2->isChecked();
}

uint32_t Filter::rangeStart() const
{
    return rangeStart_;
}

uint32_t Filter::rangeCount() const
{
    return rangeCount_;
}

int64_t Filter::startDate() const
{
    // Read from the picker whether or not the date filter is ticked.
    return startPicker->unixTime();
}

int64_t Filter::endDate() const
{
    return endPicker->unixTime();
}

bool Filter::overrideParsingOptions() const
{
    return checkBox6->isChecked();
}

QTBParsingOptions Filter::parsingOptions() const
{
    return parsingOptions_;
}

void Filter::onAcceptClick()
{
    // The order of the dates is checked only when the date filter is on. After the warning the
    // dialog stays open, because no result is set.
    if (checkBox2->isChecked() && endPicker->fileTime() < startPicker->fileTime()) {
        forms::msgBox(getString(TextId::startAfterEndMessage), getString(TextId::invalidDateRangeCaption),
                      forms::MessageBoxButtons::OK, forms::MessageBoxIcon::Warning);
        return;
    }

    // The record changes only once everything has passed.
    QTBParsingOptions options = parsingOptions_;
    const int separator = comboBox2->currentIndex();
    if (separator == customSeparatorEntry) {
        std::string digits = forms::text(textBox4);
        if (digits.empty()) {
            forms::msgBox(getString(TextId::emptyCustomSeparator),
                          getString(TextId::invalidParsingOptionCaption), forms::MessageBoxButtons::OK,
                          forms::MessageBoxIcon::Warning);
            return;
        }
        // An odd count gets a leading zero so the digits pair up. Example: ABC becomes 0ABC, which
        // gives bytes 0x0A and 0xBC and a length of 2.
        if (digits.size() % 2 != 0)
            digits.insert(digits.begin(), '0');
        // The box holds at most 16 hexadecimal digits: 1 to 8 bytes, in the order typed. The
        // bytes past them are cleared so that the record holds no stale separator.
        options.separator = QTB_SEPARATOR_CUSTOM;
        std::fill(std::begin(options.customSeparator), std::end(options.customSeparator), uint8_t{0});
        size_t length = 0;
        // The loop also stops at the record's capacity, whatever the box holds.
        for (size_t i = 0; i + 1 < digits.size() && length < sizeof options.customSeparator; i += 2)
            options.customSeparator[length++] =
                static_cast<uint8_t>(hexDigitValue(digits[i]) << 4 | hexDigitValue(digits[i + 1]));
        options.customSeparatorLength = static_cast<uint8_t>(length);
    } else {
        // Entries 0 and 1 are stored as their index itself.
        options.separator = static_cast<uint32_t>(separator);
    }

    const bool halt = checkBox4->isChecked();
    options.fastParse = checkBox3->isChecked();
    options.haltOnCorruptedRates = halt;
    // Halting takes precedence. The ignore box is disabled while halt is ticked but can still be
    // checked, so it counts only when halt is off.
    options.ignoreCorruptedRates = checkBox5->isChecked() && !halt;
    // The record is assigned only here, so any earlier return leaves the last accepted record as
    // it was.
    parsingOptions_ = options;

    setDialogResult(forms::DialogResult::OK);
}

void Filter::onCancelClick()
{
    // Cancelling leaves parsingOptions_ as last accepted. period_, the range fields and the check
    // boxes keep whatever was changed while the dialog was open.
    setDialogResult(forms::DialogResult::Cancel);
}

void Filter::onRangeCheckClick()
{
    groupBox1->setEnabled(checkBox1->isChecked());
}

void Filter::onDateCheckClick()
{
    groupBox2->setEnabled(checkBox2->isChecked());
}

void Filter::onOverrideCheckClick()
{
    groupBox4->setEnabled(checkBox6->isChecked());
}

void Filter::onHaltCheckClick()
{
    checkBox5->setEnabled(!checkBox4->isChecked());
}

// Example: with field 12, typing 12a fails to parse, so the box is set back to 12. An empty box,
// or a value above 4294967295, reverts the same way.
void Filter::numberBoxChanged(forms::TextBox* box, uint32_t& field, bool zeroRefused)
{
    const std::optional<uint32_t> value = toUInt32(forms::text(box));
    if (value && !(zeroRefused && *value == 0)) {
        field = *value; // a valid text stays as typed: 007 gives 7
        return;
    }
    // Putting the field back raises the change again, which then finds a valid text.
    forms::setText(box, std::to_string(field));
}

void Filter::onStartTextChanged()
{
    numberBoxChanged(textBox1, rangeStart_, false);
}

void Filter::onCountTextChanged()
{
    numberBoxChanged(textBox2, rangeCount_, false);
}

void Filter::onCustomPeriodTextChanged()
{
    // A custom period of 0 minutes is refused and reverts to the last valid value.
    numberBoxChanged(textBox3, period_, true);
}

void Filter::onCustomSeparatorTextChanged()
{
    // The box is read as program text (UTF-8), as Accept reads its digits: a unit that is no
    // character reads there as "?", and the digits around it still count.
    keepFirstRun(textBox4, forms::qstr(forms::text(textBox4)), hexRegex);
}

bool Filter::customPeriodSelected() const
{
    return comboBox1->currentIndex() == static_cast<int>(fixedPeriods.size());
}

void Filter::onPeriodChanged()
{
    // Switching to the custom entry takes the box's value if it parses to nonzero; otherwise
    // period_ keeps its previous value. Example: 1 Hour moves period_ to 60, and then choosing
    // custom with 90 in the box moves it to 90.
    if (customPeriodSelected()) {
        textBox3->setEnabled(true);
        const std::optional<uint32_t> custom = toUInt32(forms::text(textBox3));
        if (custom && *custom != 0)
            period_ = *custom;
    } else {
        textBox3->setEnabled(false);
        // A fixed entry sets period_ from its Period's minutes. The disabled custom box keeps its
        // text for a later switch.
        if (const Period* entry = comboBox1->selectedObject<Period>())
            period_ = entry->minutes;
    }
}

void Filter::onSeparatorChanged()
{
    // The custom box is usable only while entry 2 is chosen, and Accept reads its digits only for
    // that entry.
    textBox4->setEnabled(comboBox2->currentIndex() == customSeparatorEntry);
}

} // namespace explorer
