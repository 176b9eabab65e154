// csvformat.h - the library's text of a CSV bar line, written straight into a byte buffer: its
// price rule, and the line of one bar over the shared field texts of core/csvtext.h.
//
// These functions allocate nothing and keep no state of their own (the date of the day written
// last is the caller's DayCache), so any number of threads may use them at once. The CSV writer
// (csv.h) puts their output into its gathered lines.
#ifndef QTB_CSVFORMAT_H
#define QTB_CSVFORMAT_H

#include "csvtext.h"
#include "qtb.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qtb::csvformat {

// A price text is at most this many bytes before its point is replaced by the decimal mark.
inline constexpr std::size_t priceTextLimit = 511;

// Room that one price needs in the buffer, whatever its value and precision.
constexpr std::size_t priceCapacity(std::size_t decimalMarkLength)
{
    return priceTextLimit + decimalMarkLength;
}

// Room that one whole line needs, CR LF included, whatever the bar and precision.
constexpr std::size_t lineCapacity(std::size_t separatorLength, std::size_t decimalMarkLength)
{
    return core::dateTimeTextLength + 6 * separatorLength + 4 * priceCapacity(decimalMarkLength) + 2 * 10 + 2;
}

// Writes the price text at out and returns its end. out must have priceCapacity(mark) bytes;
// bytes between the returned end and that capacity may be overwritten with scratch.
// - nan (any sign or payload), inf, -inf at every precision;
// - precision p > 0: fixed notation with p decimals, as printf "%.<p>f" writes it;
// - precision 0: printf's "%g" (six significant digits, trailing zeros removed);
// - the text is cut to its first 511 bytes, then every "." becomes the whole decimal mark.
char* writePrice(char* out, double value, uint32_t precision, std::string_view decimalMark);

// Writes one bar line and its CR LF at out, the date through cache; returns the end. out must
// have lineCapacity(separator, decimalMark) bytes; bytes past the returned end may be
// overwritten.
char* writeLine(char* out, const QTBRates& rates, std::string_view separator, std::string_view decimalMark,
                uint32_t precision, core::DayCache& cache);

} // namespace qtb::csvformat

#endif // QTB_CSVFORMAT_H
