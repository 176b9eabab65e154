// The program's own file and text routines: opening a file stream, turning the library's UTF-16
// buffers into program text, and writing CSV (a header line, the line of one bar, the line of one
// list row), and the display format of the program's date-time pickers.
//
// Failures are raised as ProgramError, whose message is the text of the program's text table for
// the failure (invalidCsvParameters to writeError), looked up when it happens.
//
// CSV text is UTF-8 without a byte-order mark; every line ends with CR LF; fields are joined by
// the separator text and never quoted. The stream gathers whole lines and writes them in large
// pieces; flushCsv() at the end of an export writes the rest (and reports a failure as writeError);
// the stream's destructor writes what is left without reporting. So the file always ends after a
// complete line and holds every line written before a failure.
#ifndef EXPLORER_COMMON_H
#define EXPLORER_COMMON_H

#include "qtb.h"
#include "strings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A failure of the program's routines; what() is the text of textId.
class ProgramError : public std::runtime_error {
public:
    explicit ProgramError(TextId textId);
    TextId textId() const { return textId_; }

private:
    TextId textId_;
};

// Open modes of openStream, a bit set.
inline constexpr uint32_t streamRead = 1;   // the file must exist
inline constexpr uint32_t streamWrite = 2;  // created empty when it does not exist
inline constexpr uint32_t streamCreate = 4; // with streamWrite: created, or cut to length 0
inline constexpr uint32_t streamReadWrite = streamRead | streamWrite;  // 3
inline constexpr uint32_t streamTruncate = streamWrite | streamCreate; // 6

// A file stream over a POSIX file descriptor. Other processes may read and write the file while
// it is open. Output is gathered and written in pieces of whole writes; a failed write leaves
// the file cut back to the end of the last complete line written, and fails every later write.
class FileStream {
public:
    FileStream(int fd, uint32_t mode) noexcept;
    ~FileStream();
    FileStream(FileStream&& other) noexcept;
    FileStream& operator=(FileStream&& other) noexcept;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool readable() const;
    bool writable() const;
    bool seekable() const;

    // Gathers text (the program writes whole lines); writes the gathered text when it passes
    // the size of a piece. Throws std::system_error when a write fails.
    void write(std::string_view text);
    // Writes everything gathered. Throws std::system_error on failure.
    void flush();
    // Reads up to size bytes at the position (after writing what is gathered); 0 at the end.
    size_t read(void* buffer, size_t size);
    void seek(uint64_t offset);

private:
    void writeGathered();
    void close() noexcept;

    int fd_ = -1;
    uint32_t mode_ = 0;
    int access_ = -1; // the descriptor's access mode, read once: it cannot change while open
    bool failed_ = false;
    std::string gathered_;
};

// A file as the system knows it, whatever path names it: its device and inode.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Opens path in mode (1 read, 3 read and write, 6 create or truncate); the stream stands at
// offset 0. Raises fileMissing (mode 1 and the path is missing or a directory), fileInaccessible
// (the opening failed), fileNotReadable, fileNotWritable or fileNotSeekable. In mode 6 a file
// that is `spared` (another path of it, a hard link or a symbol link included) raises
// fileInaccessible with nothing cut: the file is opened as it is, compared, and cut only then, so
// no other file can take its place in between.
FileStream openStream(const std::string& path, uint32_t mode, const FileIdentity* spared = nullptr);

// A zero-terminated UTF-16 buffer as program text, unit by unit: each unit is one code point in
// UTF-8 (1 byte below 128, 2 below 2048, else 3), so the units of a surrogate pair are encoded
// each by itself. Nothing after the first zero unit is read.
std::string wideToString(const char16_t* units);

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
// every "." replaced by decimalMark. "nan" and "inf" carry a "-" when the sign bit is set.
// Prices are shown and written with at most this many decimals, whatever the file's precision.
constexpr uint32_t maxPriceDecimals = 1100;
std::string formatPrice(double value, uint32_t precision, std::string_view decimalMark);

// The display format of every date-time picker of the program: four-digit year, month, day,
// 24-hour hour and minute; no seconds.
inline constexpr const char* pickerFormat = "yyyy'.'MM'.'dd' 'HH':'mm";

#endif
