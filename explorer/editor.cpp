/*
 * Builds and runs the bar editor dialog. initializeComponent lays out the controls with
 * placeholder texts; the constructor then sets the text-table strings, connects the box filters
 * and buttons, and fills the boxes from current. onHandleCreated sets the picker's range and time
 * once the handle exists. On Accept, boxPrice and toByte turn the texts into a new bar, the
 * optional checks compare it with itself and with previous, and only after the user answers Yes is
 * current overwritten and the dialog closed with OK. Any refusal shows a message box and keeps the
 * dialog open.
 */
#include "editor.h"

#include "calendar.h"
#include "csvwriter.h"
#include "dtp.h"
#include "firstrun.h"
#include "handlers.h"
#include "messagebox.h"
#include "regional.h"
#include "text.h"
#include "texts.h"

#include <charconv>
#include <exception>
#include <limits>

namespace explorer {

namespace {

// The decimals of a price format: n for "%.<n>f", 0 for "%f" (which shows six, as formatPrice
// does at precision 0).
uint32_t precisionOf(const std::string& priceFormat)
{
    // Stays 0 when the format does not match or from_chars finds no number, since from_chars
    // leaves the value untouched on failure. Example: "%.5f" reads the "5" between the point and
    // the f, giving 5; "%.f" is too short and gives 0.
    uint32_t precision = 0;
    if (priceFormat.size() > 3 && priceFormat.starts_with("%.") && priceFormat.ends_with("f"))
        std::from_chars(priceFormat.data() + 2, priceFormat.data() + priceFormat.size() - 1, precision);
    return precision;
}

// The time of a bar lies in the uint32 range of seconds since 1970; the picker is held to the
// whole minutes of that range, so the time read back is never cut or wrapped.
constexpr SYSTEMTIME earliestBarTime{1970, 1, 0, 1, 0, 0, 0, 0}; // 0
constexpr SYSTEMTIME latestBarTime{2106, 2, 0, 7, 6, 28, 0, 0};  // 4294967280

// Shows text in a modal OK box under the text table's error caption; every caller in this file
// returns right after it, so the dialog stays open.
void showError(const std::string& text)
{
    forms::msgBox(text, getString(TextId::errorCaption), forms::MessageBoxButtons::OK,
                  forms::MessageBoxIcon::Error);
}

} // namespace

ConvertionException::ConvertionException(TextId id)
    : std::runtime_error(std::to_string(static_cast<uint32_t>(id))), id(id)
{
}

std::string ConvertionException::toString() const
{
    return getString(id);
}

Editor::Editor(QTBRates& current, const QTBRates* previous, const std::string& priceFormat)
    : current(current), previous(previous)
{
    // Must come first, because every control the lines below use is created there; until then the
    // member pointers are null.
    initializeComponent();

    forms::setText(this, getString(TextId::editorCaption));
    forms::setText(label1, getString(TextId::timeColumn));
    forms::setText(label2, getString(TextId::openColumn));
    forms::setText(label3, getString(TextId::highColumn));
    forms::setText(label4, getString(TextId::lowColumn));
    forms::setText(label5, getString(TextId::closeColumn));
    forms::setText(label6, getString(TextId::volumeColumn));
    forms::setText(label7, getString(TextId::spreadColumn));

    // Open, high, low and close take the price filter, and volume and spread take the digit
    // filter; each text change passes through keepFirstRun with that box's regex.
    for (forms::TextBox* box : {textBox1, textBox2, textBox3, textBox4})
        forms::connect(box, &QLineEdit::textChanged, this, &Editor::onPriceTextChanged);
    for (forms::TextBox* box : {textBox5, textBox6})
        forms::connect(box, &QLineEdit::textChanged, this, &Editor::onIntegerTextChanged);

    forms::setText(checkBox1, getString(TextId::validateDataCheck));
    forms::setText(button1, getString(TextId::acceptButton));
    forms::setText(button2, getString(TextId::cancelButton));

    forms::connect(button1, &QPushButton::clicked, this, &Editor::onAcceptClick);
    forms::connect(button2, &QPushButton::clicked, this, &Editor::onCancelClick);
    setAcceptButton(button1);
    setCancelButton(button2);

    // Read before the patterns and the formatted prices below, since both depend on it.
    decimalMark_ = userDecimalMark();

    // A price box holds digits and the characters of the decimal mark, after a minus sign at most
    // (a negative price of the file is shown as it is); volume and spread digits. A minus sign on
    // its own stays too: it is how a typed negative price begins, and Accept must see it to refuse
    // the price rather than take its absolute value.
    QString digitsAndMarks = QStringLiteral("[0-9");
    // Each character of the mark is escaped on its own, so it stands for itself inside the class.
    // Example: with "." the price pattern becomes "-?[0-9\.]+|-".
    for (const QChar c : forms::qstr(decimalMark_))
        digitsAndMarks += QRegularExpression::escape(QString(c));
    digitsAndMarks += QStringLiteral("]+");
    priceRegex.setPattern(QStringLiteral("-?") + digitsAndMarks + QStringLiteral("|-"));
    digitRegex.setPattern(QStringLiteral("[0-9]+"));

    picker = new DateTimePicker(pickerFormat);
    forms::place(picker, this, "picker", 40, 32, 152, 24);
    picker->showUpDown(true);

    const uint32_t precision = precisionOf(priceFormat);
    priceBoxes = {textBox1, textBox2, textBox3, textBox4};
    const double prices[] = {current.open, current.high, current.low, current.close};
    // The textChanged handlers are already connected, so these texts pass through the price
    // filter. givenPrices keeps the unfiltered text, so a box whose text the filter altered (a NaN
    // or infinite price) no longer matches it, and it is converted by toPrice on Accept.
    for (size_t i = 0; i < priceBoxes.size(); ++i) {
        givenPrices[i] = formatPrice(prices[i], precision, decimalMark_);
        forms::setText(priceBoxes[i], givenPrices[i]);
    }
    // Shown in decimal; on Accept, toByte converts them back and refuses anything outside 0 to
    // 255.
    forms::setText(textBox5, std::to_string(current.volume));
    forms::setText(textBox6, std::to_string(current.spread));
}

void Editor::initializeComponent()
{
    using forms::addControl;
    setFixedBorder(true);
    setMaximizeBox(false);
    setStartPosition(forms::StartPosition::CenterParent);
    forms::setText(this, placeholder(TextId::editorCaption));
    setClientSize(234, 363);

    label1 = addControl<forms::Label>(this, "label1", 40, 11, 46, 13);
    label1->setAutoSize(true);
    forms::setText(label1, placeholder(TextId::timeColumn));
    button2 = addControl<forms::Button>(this, "button2", 40, 328, 75, 23);
    forms::setText(button2, placeholder(TextId::cancelButton));
    button1 = addControl<forms::Button>(this, "button1", 120, 328, 75, 23);
    forms::setText(button1, placeholder(TextId::acceptButton));

    // Holds references to the member pointers, so the loop below stores each created label and box
    // straight into its member.
    struct Field {
        forms::Label*& label;
        const char* labelName;
        TextId textId;
        forms::TextBox*& box;
        const char* boxName;
        int x, y, width;
    };
    const Field fields[] = {
        {label2, "label2", TextId::openColumn, textBox1, "textBox1", 40, 59, 152},
        {label3, "label3", TextId::highColumn, textBox2, "textBox2", 40, 107, 152},
        {label4, "label4", TextId::lowColumn, textBox3, "textBox3", 40, 155, 152},
        {label5, "label5", TextId::closeColumn, textBox4, "textBox4", 40, 203, 152},
        {label6, "label6", TextId::volumeColumn, textBox5, "textBox5", 40, 251, 72},
        {label7, "label7", TextId::spreadColumn, textBox6, "textBox6", 120, 251, 72},
    };
    for (const Field& field : fields) {
        field.label = addControl<forms::Label>(this, field.labelName, field.x, field.y, 46, 13);
        field.label->setAutoSize(true);
        forms::setText(field.label, placeholder(field.textId));
        // Each box sits 16 pixels under its label, at the label's x; the "0" is only a start text
        // that the constructor replaces.
        field.box = addControl<forms::TextBox>(this, field.boxName, field.x, field.y + 16, field.width, 20);
        forms::setText(field.box, "0");
    }

    checkBox1 = addControl<forms::CheckBox>(this, "checkBox1", 40, 296, 155, 23);
    forms::setText(checkBox1, placeholder(TextId::validateDataCheck));
    // Starts checked; unchecking it skips every check in onAcceptClick except the final
    // confirmation.
    checkBox1->setChecked(true);
}

void Editor::onHandleCreated()
{
    // The base handler runs first; the picker's range and time are set only after that.
    forms::Form::onHandleCreated();
    picker->minDate(earliestBarTime);
    picker->maxDate(latestBarTime);
    // The bar's whole minute: the picker shows no seconds, and the time read back on Accept is
    // then a multiple of 60. The full uint32 time is handed over, so times past 2038 stay right.
    const uint32_t minute = current.time - current.time % 60;
    // Widened to 64 bits before the multiplication, so times near the uint32 limit do not wrap.
    // Example: a time of 1000 gives minute 960, which is set as unixEpochFileTime plus 960 seconds
    // in file-time units.
    picker->fileTime(unixEpochFileTime + static_cast<int64_t>(minute) * fileTimeUnitsPerSecond);
}

void Editor::onPriceTextChanged(forms::TextBox* sender)
{
    // keepFirstRun receives the sender's current text and its regex, and it also runs for the
    // texts the constructor sets.
    keepFirstRun(sender, sender->text(), priceRegex);
}

void Editor::onIntegerTextChanged(forms::TextBox* sender)
{
    keepFirstRun(sender, sender->text(), digitRegex);
}

double Editor::toPrice(const std::string& text, TextId id) const
{
    std::string number;
    number.reserve(text.size());
    // Copies the text and writes '.' for every whole occurrence of the mark. Example: with mark
    // "," the text "1,25" becomes "1.25"; an empty mark leaves the text as it is.
    for (size_t i = 0; i < text.size();) {
        if (!decimalMark_.empty() && text.compare(i, decimalMark_.size(), decimalMark_) == 0) {
            number += '.';
            i += decimalMark_.size();
        } else {
            number += text[i++];
        }
    }
    double value = 0;
    const char* end = number.data() + number.size();
    // The fixed format refuses exponents, so in "1e3" parsing stops at the e and ptr falls short
    // of end.
    const auto [ptr, ec] = std::from_chars(number.data(), end, value, std::chars_format::fixed);
    // Refused when the text is empty, does not parse, or has characters left over (as in "1.2.3"),
    // and when the value is negative or NaN, both of which fail value >= 0; -0 passes.
    if (number.empty() || ec != std::errc() || ptr != end || !(value >= 0))
        throw ConvertionException(id);
    return value;
}

double Editor::boxPrice(size_t box, double barPrice, TextId id) const
{
    const std::string text = forms::text(priceBoxes[box]);
    // Compared as text: any edit, even one that shows the same number, goes through toPrice.
    if (text != givenPrices[box])
        return toPrice(text, id);
    // The text shows the price rounded to the file's precision; the user left it alone.
    if (!(barPrice >= 0))
        throw ConvertionException(id);
    // The bar's price comes back with every digit; a NaN or negative bar price was refused above,
    // the same rule toPrice applies to typed prices.
    return barPrice;
}

uint8_t Editor::toByte(const std::string& text, TextId id) const
{
    // Parsed as int32, so numbers such as 300 or -1 parse and are then refused by the range test;
    // a number beyond int32 fails with result_out_of_range.
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || ec != std::errc() || ptr != end || value < 0 || value > 255)
        throw ConvertionException(id);
    return static_cast<uint8_t>(value);
}

void Editor::onAcceptClick()
{
    // Prices start as NaN; the bar is used only after every field below has converted, since any
    // failure returns.
    QTBRates rates{0,
                   std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::quiet_NaN(),
                   0,
                   0};
    // Fields convert in the order open, high, low, close, volume, spread, and only the first
    // failure is shown.
    try {
        rates.time = static_cast<uint32_t>(picker->unixTime());
        rates.open = boxPrice(0, current.open, TextId::invalidOpen);
        rates.high = boxPrice(1, current.high, TextId::invalidHigh);
        rates.low = boxPrice(2, current.low, TextId::invalidLow);
        rates.close = boxPrice(3, current.close, TextId::invalidClose);
        rates.volume = toByte(forms::text(textBox5), TextId::invalidVolume);
        rates.spread = toByte(forms::text(textBox6), TextId::invalidSpread);
    } catch (const ConvertionException& e) {
        showError(e.toString());
        return;
    } catch (...) {
        // Any other exception from these steps is shown by its text, and the dialog stays open
        // with current unchanged.
        showError(forms::exceptionText(std::current_exception()));
        return;
    }

    const bool validate = checkBox1->isChecked();
    // This is the only check within the bar, and equal low and high pass it.
    if (validate && rates.low > rates.high) {
        showError(getString(TextId::lowAboveHigh));
        return;
    }
    if (validate && previous != nullptr) {
        // The new time must be strictly later than the previous bar's, so an equal time is
        // refused.
        if (previous->time >= rates.time) {
            showError(getString(TextId::timeNotAfterPrevious));
            return;
        }
        // Both bars must fall in the same UTC year.
        if (qtb::core::utcYear(rates.time) != qtb::core::utcYear(previous->time)) {
            showError(getString(TextId::yearNotPrevious));
            return;
        }
    }
    // Only a warning: the bar is still saved. An untouched picker reads back the bar's time cut to
    // the minute, so a bar at 1000 seconds reads back as 960 and warns as well.
    if (validate && rates.time != current.time)
        forms::msgBox(getString(TextId::timeChangedWarning), getString(TextId::warningCaption),
                      forms::MessageBoxButtons::OK, forms::MessageBoxIcon::Warning);

    // Only Yes goes on; No keeps the dialog open with the texts as typed.
    if (forms::msgBox(getString(TextId::confirmEditQuestion), getString(TextId::confirmEditCaption),
                      forms::MessageBoxButtons::YesNo,
                      forms::MessageBoxIcon::Question) != forms::DialogResult::Yes)
        return;

    // The only write to current, so every refusal above leaves the caller's bar as it was.
    current = rates;
    setDialogResult(forms::DialogResult::OK);
}

void Editor::onCancelClick()
{
    // current is not touched, so the caller keeps the bar it passed in.
    setDialogResult(forms::DialogResult::Cancel);
}

} // namespace explorer
