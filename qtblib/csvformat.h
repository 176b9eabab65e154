// csvformat.h - the text of CSV fields and lines, written straight into a byte buffer.
//
// These functions allocate nothing and keep no state, so any number of threads may use them at
// once. The CSV writer (csv.h) puts their output into its gathered buffer; tests call them
// directly.
#ifndef QTB_CSVFORMAT_H
#define QTB_CSVFORMAT_H

#include "qtb.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qtb {

namespace csvformat {

// A price text is at most this many bytes before its point is replaced by the decimal mark.
inline constexpr std::size_t priceTextLimit = 511;

// Bytes that the date field takes: "YYYY.MM.DD hh:mm".
inline constexpr std::size_t dateTextLength = 16;

// Room that one price needs in the buffer, whatever its value and precision.
constexpr std::size_t priceCapacity(std::size_t decimalMarkLength)
{
    return priceTextLimit + decimalMarkLength;
}

// Room that one whole line needs, CR LF included, whatever the bar and precision.
constexpr std::size_t lineCapacity(std::size_t separatorLength, std::size_t decimalMarkLength)
{
    return dateTextLength + 6 * separatorLength + 4 * priceCapacity(decimalMarkLength) + 2 * 10 + 2;
}

// Writes "YYYY.MM.DD hh:mm" (UTC, seconds dropped) at out; returns the end (out + 16).
char* writeDate(char* out, uint32_t time);

// The "YYYY.MM.DD" of the day whose date was written last, so that a run of bars of one day
// (1440 of them at period 1) turns days into a calendar date once. One per output; starts empty.
struct DayCache {
    uint32_t day = 0xFFFFFFFF; // days since 1970-01-01; no uint32 time reaches this day
    char text[10] = {};
};
// writeDate through the cache: the same text.
char* writeDate(char* out, uint32_t time, DayCache& cache);

// Writes value in decimal, no sign, no leading zeros; returns the end (at most 10 bytes; bytes
// up to 4 past the start may be overwritten with scratch).
char* writeUnsigned(char* out, uint32_t value);

// Writes the price text at out and returns its end. out must have priceCapacity(mark) bytes;
// bytes between the returned end and that capacity may be overwritten with scratch.
// - nan (any sign or payload), inf, -inf at every precision;
// - precision p > 0: fixed notation with p decimals, as printf "%.<p>f" writes it;
// - precision 0: printf's "%g" (six significant digits, trailing zeros removed);
// - the text is cut to its first 511 bytes, then every "." becomes the whole decimal mark.
char* writePrice(char* out, double value, uint32_t precision, std::string_view decimalMark);

// Writes one bar line and its CR LF at out; returns the end. out must have
// lineCapacity(separator, decimalMark) bytes; bytes past the returned end may be overwritten.
char* writeLine(char* out, const QTBRates& rates, std::string_view separator, std::string_view decimalMark,
                uint32_t precision);
// writeLine with the date through cache: the same text.
char* writeLine(char* out, const QTBRates& rates, std::string_view separator, std::string_view decimalMark,
                uint32_t precision, DayCache& cache);

} // namespace csvformat

// The price text of value at precision with decimalMark in place of every ".".
std::string formatCsvPrice(double value, uint32_t precision, std::string_view decimalMark);

} // namespace qtb

#endif // QTB_CSVFORMAT_H
