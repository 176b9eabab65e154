// The rates editor: a modal dialog in which the user corrects one listed bar (its time, four
// prices, volume and spread). It converts and checks what was typed, optionally checks the bar
// against itself and against the bar of the row above, asks for a last confirmation and only then
// writes the new bar into `current` and closes with OK. It never calls the library: writing the
// bar into the file is the caller's step.
//
// A price box shows the bar's price as the file holds it, its sign included, and keeps a minus
// sign typed first (a negative price is refused at Accept, whether the file holds it or it was
// typed); a box whose text is still the one it was given gives back the bar's own price, every
// digit and the sign of zero, not the rounded text it shows. A NaN or infinite price has no such
// text: its box keeps at most the sign, and Accept refuses it until a price is typed.
//
//     QTBRates edited = tag.rates;
//     Editor editor(edited, previousRates, priceFormat);
//     editor.setOwner(mainWindow);
//     if (editor.showDialog() == forms::DialogResult::OK) { /* edited holds the new bar */ }
#ifndef EXPLORER_EDITOR_H
#define EXPLORER_EDITOR_H

#include "controls.h"
#include "form.h"
#include "qtb.h"
#include "texts.h"

#include <QRegularExpression>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace explorer {

class DateTimePicker;

// A number in a box of the editor that does not convert. what() is the text id in decimal; the
// text shown to the user is toString(), the text of that id in the program's text table.
class ConvertionException : public std::runtime_error {
public:
    explicit ConvertionException(TextId id);
    std::string toString() const;

    TextId id;
};

class Editor : public forms::Form {
public:
    // current: the bar being edited, overwritten on Accept only. previous: the bar of the row
    // above, or nullptr for the first row. priceFormat: "%.<precision>f", or "%f" (six decimals).
    Editor(QTBRates& current, const QTBRates* previous, const std::string& priceFormat);

    // Text to number conversions of the boxes; both raise ConvertionException(id) on any failure.
    // toPrice: the decimal mark stands for the point; the whole text must convert, and the value
    // must not be negative (-0 is not). toByte: a whole decimal number from 0 to 255 (leading
    // zeros allowed).
    double toPrice(const std::string& text, TextId id) const;
    uint8_t toByte(const std::string& text, TextId id) const;

    const std::string& decimalMark() const { return decimalMark_; }

protected:
    // The picker takes the bar's time, rounded down to the whole minute.
    void onHandleCreated() override;

private:
    void initializeComponent();

    void onPriceTextChanged(forms::TextBox* sender);
    void onIntegerTextChanged(forms::TextBox* sender);
    void onAcceptClick();
    void onCancelClick();

    // The price of a box: the bar's own price while the box shows the text it was given, else
    // toPrice of its text; either way refused when negative.
    double boxPrice(size_t box, double barPrice, TextId id) const;

    forms::Label* label1 = nullptr;   // Time
    forms::Button* button2 = nullptr; // Cancel
    forms::Button* button1 = nullptr; // Accept
    forms::Label* label2 = nullptr;   // Open
    forms::TextBox* textBox1 = nullptr;
    forms::Label* label3 = nullptr; // High
    forms::TextBox* textBox2 = nullptr;
    forms::Label* label4 = nullptr; // Low
    forms::TextBox* textBox3 = nullptr;
    forms::Label* label5 = nullptr; // Close
    forms::TextBox* textBox4 = nullptr;
    forms::Label* label6 = nullptr; // Volume
    forms::TextBox* textBox5 = nullptr;
    forms::Label* label7 = nullptr; // Spread
    forms::TextBox* textBox6 = nullptr;
    forms::CheckBox* checkBox1 = nullptr; // Validate data integrity
    DateTimePicker* picker = nullptr;

    QTBRates& current;
    const QTBRates* previous;
    std::string decimalMark_;
    QRegularExpression priceRegex;
    QRegularExpression digitRegex;
    std::array<forms::TextBox*, 4> priceBoxes{}; // open, high, low, close
    std::array<std::string, 4> givenPrices;      // the texts the price boxes were given
};

} // namespace explorer

#endif
