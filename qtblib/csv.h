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
#include "csvtext.h"
#include "linegatherer.h"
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
// QTB_ERROR_INVALID_SEPARATOR (no separator), QTB_ERROR_INVALID_DECIMAL_MARK (no decimal mark),
// QTB_ERROR_INVALID_CSV_PARAMETERS (they share a byte). A text that is not well-formed UTF-16
// throws std::invalid_argument (the export returns 1). Touches no file.
CsvSeparators resolveCsvSeparators(const char16_t* csvSeparator, const char16_t* decimalMark);

// The output of one export: whole lines gathered (core/linegatherer.h) and written to the file in
// large blocks. The destructor writes what is still gathered (a failure there is not reported: it
// runs only when the export is failing already), so every way out of an export leaves the file
// holding the header and every line gathered before the call ended. After a failed write the
// file is cut back to the end of its last complete line, so it never ends inside a line.
class CsvOutput : private core::LineSink {
public:
    // Creates or truncates the file at path (UTF-8) for writing: openStream mode 6;
    // QTB_ERROR_FILE_ACCESS when it cannot be created or opened, or when it is the file `source`
    // has open (an export never empties its own source; that file is left as it was).
    explicit CsvOutput(const std::string& path, const platform::FileStream* source = nullptr);
    ~CsvOutput();
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;

    // Appends text and CR LF. Throws QTBError(QTB_ERROR_WRITE) when the gathered lines must be
    // written first and the file does not take them, and std::bad_alloc.
    void writeLine(std::string_view text);

    // Room for a line of at most n bytes at the end of the gathered lines: writes the gathered
    // lines out first when fewer than n bytes are free (QTB_ERROR_WRITE when the file does not
    // take them). Write the line there, then commit it.
    char* lineSpace(std::size_t n)
    {
        char* const space = gathered_.lineSpace(n, *this);
        if (space == nullptr) {
            throw QTBError(QTB_ERROR_WRITE);
        }
        return space;
    }
    void commitLine(const char* end) noexcept { gathered_.commitLine(end); }

    // The date of the day written last, for the bar lines of this output.
    core::DayCache& dayCache() noexcept { return dayCache_; }

    // Writes every gathered line to the file; QTB_ERROR_WRITE when the file does not take them
    // all (the lines not written are dropped, and the file is cut back to its last complete line).
    void flush();

private:
    std::size_t writeBlock(std::string_view block) noexcept override;
    void cutBlock(std::size_t kept) noexcept override;

    static constexpr std::size_t blockSize = 256 * 1024;

    std::unique_ptr<platform::FileStream> stream_;
    uint64_t blockStart_ = 0; // where the block written last began in the file
    core::LineGatherer gathered_{blockSize};
    core::DayCache dayCache_;
};

// Writes the header line: the texts of ids 1000 to 1006 in languageId joined by the separator
// (a text the table lacks is empty). Any failure becomes QTB_ERROR_WRITE.
void writeCsvHeader(CsvOutput& output, std::string_view csvSeparator, uint16_t languageId);

// Writes the line of one bar. Any failure becomes QTB_ERROR_WRITE.
void writeCsvLine(CsvOutput& output, const QTBRates& rates, std::string_view csvSeparator,
                  std::string_view decimalMark, uint32_t precision);

} // namespace qtb

#endif // QTB_CSV_H
