// Writing CSV (a header line, the line of one bar, the line of one list row), and the price text
// the CSV lines share with the program's displays.
//
// Failures are raised as ProgramError (programerror.h): invalidCsvParameters for separators that
// cannot go together, writeError for any failure to write.
//
// CSV text is UTF-8 without a byte-order mark; every line ends with CR LF; fields are joined by
// the separator text and never quoted. Each line goes to the stream whole, which gathers lines
// and writes them in large pieces (filestream.h); flushCsv() at the end of an export writes the
// rest (and reports a failure as writeError). So the file always ends after a complete line and
// holds every line written before a failure.
#ifndef EXPLORER_CSVWRITER_H
#define EXPLORER_CSVWRITER_H

#include "filestream.h"
#include "qtb.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace explorer {

// Raises invalidCsvParameters when a byte of csvSeparator equals a byte of decimalMark. Empty
// texts pass.
void checkCsvSeparators(std::string_view csvSeparator, std::string_view decimalMark);

// The header line: the texts timeColumn to spreadColumn joined by csvSeparator. Raises writeError
// on any failure.
void writeCsvHeader(FileStream& stream, std::string_view csvSeparator);

// The line of one bar: its UTC time as "%04d.%02d.%02d %02d:%02d" (any uint32 time), the four
// prices as "%.<precision>f" ("%f" at precision 0) with "." replaced by decimalMark, volume and
// spread in decimal. Raises writeError on any failure.
void writeCsvRates(FileStream& stream, const QTBRates& rates, std::string_view csvSeparator,
                   std::string_view decimalMark, uint32_t precision);

// The cells of one list row in the order time, open, high, low, close, volume, spread.
using CsvRow = std::array<std::string, 7>;

// The line of one list row; in the four price cells displayDecimalMark is replaced by
// decimalMark when the two differ. Raises writeError on any failure.
void writeCsvRow(FileStream& stream, const CsvRow& cells, std::string_view csvSeparator,
                 std::string_view displayDecimalMark, std::string_view decimalMark);

// Writes what the stream has gathered; raises writeError on failure. Call it at the end of an
// export.
void flushCsv(FileStream& stream);

// A price as printf's "%.<precision>f" would write it ("%f", six decimals, at precision 0), with
// every "." replaced by decimalMark. "nan" and "inf" carry a "-" when the sign bit is set. The
// CSV lines of bars, the list's cells and the editor's boxes all show prices this way.
// Prices are shown and written with at most this many decimals, whatever the file's precision.
constexpr uint32_t maxPriceDecimals = 1100;
std::string formatPrice(double value, uint32_t precision, std::string_view decimalMark);

} // namespace explorer

#endif
