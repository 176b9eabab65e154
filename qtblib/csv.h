// csv.h - the library's CSV writer: the choice of separator and decimal mark, the gathered output
// over a file stream, the header line and the bar lines.
//
// The CSV file is UTF-8 without a byte-order mark; every line, the last one included, ends with
// CR LF; fields are joined by the separator and never quoted. Line 1 holds the seven column names
// (string-table ids 1000 to 1006), each further line one bar: date, open, high, low, close,
// volume, spread.
#ifndef QTB_CSV_H
#define QTB_CSV_H

#include "common.h"
#include "csvformat.h"
#include "qtb.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qtb {

// The CSV field separator and decimal mark of one export, as UTF-8: each at least one byte long,
// and no byte of one equals a byte of the other.
struct CsvSeparators {
    std::string separator;
    std::string decimalMark;
};

// Chooses the separator and the decimal mark from the export's arguments: a null or empty text
// falls back to the user's list separator or decimal mark. Codes, in the order of the checks:
// 10014 (no separator), 10015 (no decimal mark), 10016 (they share a byte). A text that is not
// well-formed UTF-16 throws std::invalid_argument (the export returns 1). Touches no file.
CsvSeparators resolveCsvSeparators(const char16_t* csvSeparator, const char16_t* decimalMark);

// The output of one export: whole lines gathered in a buffer and written to the file in large
// blocks. Lines are appended only whole, so every block written ends after a complete line.
// The destructor writes what is still gathered (a failure there is not reported: it runs only
// when the export is failing already), so every way out of an export leaves the file holding the
// header and every line gathered before the call ended. After a failed write the file is cut back
// to the end of its last complete line, so it never ends inside a line.
class CsvOutput {
public:
    // Creates or truncates the file at path (UTF-8) for writing: openStream mode 6; 10001 when
    // it cannot be created or opened, or when it is the file `source` has open (an export never
    // empties its own source; that file is left as it was).
    explicit CsvOutput(const std::string& path, const platform::FileStream* source = nullptr);
    // Takes a stream that is open for writing and stands where the first line belongs.
    explicit CsvOutput(std::unique_ptr<platform::FileStream> stream);
    ~CsvOutput();
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;

    // Appends text and CR LF. Throws std::bad_alloc only.
    void writeLine(std::string_view text);

    // Room for a line of at most n bytes at the end of the gathered lines: writes the gathered
    // lines out first when fewer than n bytes are free. Write the line there, then commit it.
    char* lineSpace(std::size_t n)
    {
        if (capacity_ - used_ < n) {
            makeRoom(n);
        }
        return buffer_.get() + used_;
    }
    void commitLine(const char* end) noexcept { used_ = static_cast<std::size_t>(end - buffer_.get()); }

    // The date of the day written last, for the bar lines of this output.
    csvformat::DayCache& dayCache() noexcept { return dayCache_; }

    // Writes every gathered line to the file; 10007 when the file does not take them all (the
    // lines not written are dropped, and the file is cut back to its last complete line).
    void flush();

private:
    void makeRoom(std::size_t n);
    bool writeGathered() noexcept;

    static constexpr std::size_t defaultCapacity = 256 * 1024;

    std::unique_ptr<platform::FileStream> stream_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    bool failed_ = false; // a write failed: nothing more goes to the file
    csvformat::DayCache dayCache_;
};

// Writes the header line: the texts of ids 1000 to 1006 in languageId joined by the separator
// (a text the table lacks is empty). Any failure becomes 10007.
void writeCsvHeader(CsvOutput& output, std::string_view csvSeparator, uint16_t languageId);

// Writes the line of one bar. Any failure becomes 10007.
void writeCsvLine(CsvOutput& output, const QTBRates& rates, std::string_view csvSeparator,
                  std::string_view decimalMark, uint32_t precision);

} // namespace qtb

#endif // QTB_CSV_H
