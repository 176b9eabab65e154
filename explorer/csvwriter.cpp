/*
 * Builds the CSV header, bar and list-row lines and hands each whole line to the FileStream,
 * turning any exception on the way into ProgramError writeError. A bar line first tries a fast
 * path: when the separator and decimal mark are at most shortText bytes, it is written straight
 * into line space the stream lends and committed there, with the date text coming through the
 * stream's day cache. When a price cannot take the scaled writer, the line is built in a
 * std::string instead. There appendPrice tries writeFixed, then std::to_chars. formatPrice shares
 * appendPrice, so displays and CSV show the same price text. flushCsv writes what is still
 * gathered and must end every export.
 */
#include "csvwriter.h"

#include "csvtext.h"
#include "fixed.h"
#include "programerror.h"
#include "texts.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace explorer {

namespace {

using qtb::core::dateTimeTextLength;
using qtb::core::fixedCapacity;

// Appends value in decimal.
void appendUnsigned(std::string& out, uint32_t value)
{
    // A uint32 has at most 10 decimal digits, so 16 bytes are enough; writeUnsigned returns the
    // end of the digits it wrote.
    char digits[16];
    out.append(digits, qtb::core::writeUnsigned(digits, value));
}

// The scaled path. It returns false, leaving out unchanged, when the mark is longer than the 64
// bytes the buffer is sized for or when writeFixed yields nullptr; the caller then falls back to
// std::to_chars.
bool appendScaledPrice(std::string& out, double value, uint32_t decimals, std::string_view decimalMark)
{
    if (decimalMark.size() > 64)
        return false;
    char text[fixedCapacity(64)];
    const char* end = qtb::core::writeFixed(text, value, decimals, decimalMark);
    if (end == nullptr)
        return false;
    out.append(text, static_cast<size_t>(end - text));
    return true;
}

// Separators and marks up to this size take the line path without allocation.
constexpr size_t shortText = 8;
// The room covers the date text, four prices each with a separator and a fixedCapacity(shortText)
// text, volume and spread each with a separator and up to 20 digits, and CR LF.
constexpr size_t fastLineRoom =
    dateTimeTextLength + 4 * (shortText + fixedCapacity(shortText)) + 2 * (shortText + 20) + 2;

// The whole line of a bar into line (room for fastLineRoom bytes), the date through cache, when
// every price takes the scaled path: returns its end, or nullptr.
char* writeFastLine(char* line, const QTBRates& rates, std::string_view csvSeparator,
                    std::string_view decimalMark, uint32_t decimals, qtb::core::DayCache& cache)
{
    // Nothing here checks bounds: the line stays within fastLineRoom only because the caller
    // admits separators and marks of at most shortText bytes.
    char* out = qtb::core::writeDateTime(line, rates.time, cache);
    for (const double price : {rates.open, rates.high, rates.low, rates.close}) {
        out = qtb::core::writeText(out, csvSeparator);
        out = qtb::core::writeFixed(out, price, decimals, decimalMark);
        // The partly written line is abandoned, never committed, and the caller rebuilds the whole
        // line on the string path.
        if (out == nullptr)
            return nullptr;
    }
    out = qtb::core::writeText(out, csvSeparator);
    out = qtb::core::writeUnsigned(out, rates.volume);
    out = qtb::core::writeText(out, csvSeparator);
    out = qtb::core::writeUnsigned(out, rates.spread);
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

// The decimals a price is shown with: the precision, six at precision 0 (as "%f" shows), and at
// most maxPriceDecimals, so a damaged header's precision (any uint32) cannot make a text of
// gigabytes; a double has no digit of its own that far after the point anyway.
uint32_t priceDecimals(uint32_t precision)
{
    // For example, precision 0 gives 6, precision 3 gives 3 and precision 5000 gives 1100.
    return precision == 0 ? 6 : std::min(precision, maxPriceDecimals);
}

void appendPrice(std::string& out, double value, uint32_t precision, std::string_view decimalMark)
{
    const uint32_t decimals = priceDecimals(precision);
    if (appendScaledPrice(out, value, decimals, decimalMark))
        return;
    // Sign, 309 integer digits at most, the point and the decimals.
    std::string text(static_cast<size_t>(decimals) + 320, '\0');
    // With the largest finite double, fixed notation needs 309 integer digits. Sign, digits and
    // point come to 311 bytes, under the 320 allowed, so at 1100 decimals the 1420-byte buffer
    // holds any finite value.
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                                      static_cast<int>(decimals));
    // A too-small buffer would show as value_too_large; the CSV writers turn this system_error
    // into writeError, but formatPrice passes it on unchanged.
    if (result.ec != std::errc())
        throw std::system_error(std::make_error_code(result.ec), "price text");
    text.resize(static_cast<size_t>(result.ptr - text.data()));
    // For example, 1.5 with two decimals and mark "," becomes "1,50".
    for (char c : text) {
        if (c == '.')
            out.append(decimalMark);
        else
            out.push_back(c);
    }
}

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    // An empty pattern would match at every position and never end the loop.
    if (from.empty())
        return;
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not matched again: "." to ".." on "1.5" gives "1..5".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

void checkCsvSeparators(std::string_view csvSeparator, std::string_view decimalMark)
{
    // Every byte pair is compared: ";" with "," passes, while ", " with "," fails. An empty text
    // makes the loops do nothing.
    for (char separatorByte : csvSeparator) {
        for (char markByte : decimalMark) {
            if (separatorByte == markByte)
                throw ProgramError(TextId::invalidCsvParameters);
        }
    }
}

std::string formatPrice(double value, uint32_t precision, std::string_view decimalMark)
{
    std::string text;
    appendPrice(text, value, precision, decimalMark);
    return text;
}

void writeCsvHeader(FileStream& stream, std::string_view csvSeparator)
{
    // catch (...) also covers failures of getString and of building the line, not only the write.
    try {
        constexpr TextId columns[] = {TextId::timeColumn,  TextId::openColumn,  TextId::highColumn,
                                      TextId::lowColumn,   TextId::closeColumn, TextId::volumeColumn,
                                      TextId::spreadColumn};
        std::string line;
        for (const TextId column : columns) {
            // Only the first column goes without a separator; this test works because the seven
            // ids are distinct.
            if (column != columns[0])
                line.append(csvSeparator);
            line.append(getString(column));
        }
        line.append("\r\n");
        stream.write(line);
    } catch (...) {
        throw ProgramError(TextId::writeError);
    }
}

void writeCsvRates(FileStream& stream, const QTBRates& rates, std::string_view csvSeparator,
                   std::string_view decimalMark, uint32_t precision)
{
    try {
        // Computed for the fast path only; the string path passes precision on, and appendPrice
        // reduces it the same way.
        const uint32_t decimals = priceDecimals(precision);
        // Bars come in time order, so most lines share the date text of the line before.
        qtb::core::DayCache& days = stream.dayCache();
        if (csvSeparator.size() <= shortText && decimalMark.size() <= shortText) {
            char* const line = stream.lineSpace(fastLineRoom);
            if (const char* end = writeFastLine(line, rates, csvSeparator, decimalMark, decimals, days)) {
                stream.commitLine(end);
                return;
            }
        }
        // writeDateTime returns the end of the date text within this buffer.
        char date[dateTimeTextLength];
        std::string line;
        line.reserve(128);
        line.append(date, qtb::core::writeDateTime(date, rates.time, days));
        for (const double price : {rates.open, rates.high, rates.low, rates.close}) {
            line.append(csvSeparator);
            appendPrice(line, price, precision, decimalMark);
        }
        line.append(csvSeparator);
        appendUnsigned(line, rates.volume);
        line.append(csvSeparator);
        appendUnsigned(line, rates.spread);
        line.append("\r\n");
        stream.write(line);
    } catch (...) {
        throw ProgramError(TextId::writeError);
    }
}

void writeCsvRow(FileStream& stream, const CsvRow& cells, std::string_view csvSeparator,
                 std::string_view displayDecimalMark, std::string_view decimalMark)
{
    try {
        // With equal marks the cells are copied as they are, with no search.
        const bool convert = displayDecimalMark != decimalMark;
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i != 0)
                line.append(csvSeparator);
            // Indices 1 to 4 are open, high, low and close. Time, volume and spread are never
            // converted.
            if (convert && i >= 1 && i <= 4) {
                // A copy, so the caller's cells stay unchanged.
                std::string price = cells[i];
                replaceAll(price, displayDecimalMark, decimalMark);
                line.append(price);
            } else {
                line.append(cells[i]);
            }
        }
        line.append("\r\n");
        stream.write(line);
    } catch (...) {
        throw ProgramError(TextId::writeError);
    }
}

void flushCsv(FileStream& stream)
{
    try {
        stream.flush();
    } catch (...) {
        throw ProgramError(TextId::writeError);
    }
}

} // namespace explorer
