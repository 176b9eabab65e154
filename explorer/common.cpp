/*
 * Turns bars of rates into CSV lines and writes them through FileStream, which gathers text and
 * hands it to its descriptor once it reaches 64 KiB and on flush. A line is built in a stack
 * buffer when the separator and the mark are at most eight bytes and writeFixed takes every price.
 * Otherwise the line is built in a string, with to_chars for any price that writeFixed declines.
 * When a write fails, the file is cut back to its last whole line, and from then on the stream
 * throws on every write or flush. openStream checks the mode before it opens the file and checks
 * the result after; every CSV writer reports any failure as a ProgramError with writeError.
 */
#include "common.h"

#include "calendar.h"
#include "digits.h"
#include "fixed.h"
#include "strings.h"
#include "wholelines.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qtb::core::writeTwoDigits;

// Gathered output is written once it passes this size.
constexpr size_t pieceSize = 64 * 1024;

// errno is read at the throw, so a caller must set it just before the call; writeGathered restores
// it for this reason after its own cleanup calls.
[[noreturn]] void throwErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// 24 bytes hold the 20 digits of the largest uint64_t, so to_chars cannot run out of room here.
void appendNumber(std::string& out, uint64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// Expects a value below 100; 7 gives "07".
void appendTwoDigits(std::string& out, uint32_t value)
{
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

// Returns false, having appended nothing, when the mark is longer than the 64 bytes the buffer is
// sized for or when writeFixed declines; appendPrice then takes the to_chars path.
bool appendScaledPrice(std::string& out, double value, uint32_t decimals, std::string_view decimalMark)
{
    if (decimalMark.size() > 64)
        return false;
    char text[qtb::core::fixedCapacity(64)];
    const char* end = qtb::core::writeFixed(text, value, decimals, decimalMark);
    if (end == nullptr)
        return false;
    out.append(text, static_cast<size_t>(end - text));
    return true;
}

// A one-byte separator, the usual case, is stored directly rather than through memcpy; an empty
// text writes nothing.
char* writeText(char* out, std::string_view text)
{
    if (text.size() == 1) {
        *out = text[0];
        return out + 1;
    }
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Separators and marks up to this size take the line path without allocation.
constexpr size_t shortText = 8;
// Sixteen bytes for "yyyy.mm.dd hh:mm", then a separator and a fixed text for each of four prices,
// a separator and 20 digits for each of volume and spread, and two bytes for CRLF.
constexpr size_t fastLineRoom =
    16 + 4 * (shortText + qtb::core::fixedCapacity(shortText)) + 2 * (shortText + 20) + 2;

// The whole line of a bar into line (room for fastLineRoom bytes) when every price takes the
// scaled path: returns its end, or nullptr.
char* writeFastLine(char* line, const QTBRates& rates, std::string_view csvSeparator,
                    std::string_view decimalMark, uint32_t decimals)
{
    // Bars come in time order, so most lines share the date text of the line before.
    struct DateText {
        // UINT32_MAX marks that text holds no date yet, so the first call fills it.
        uint32_t day = UINT32_MAX;
        char text[10]; // "yyyy.mm.dd"
    };
    // Each thread keeps its own cache, so writers on different threads never share the date text.
    thread_local DateText date;
    // Seconds since 1970 split into a day number and a minute of that day; for example, time
    // 1541000000 gives day 17835 and minute 933, which is 15:33.
    const uint32_t day = rates.time / 86400;
    if (day != date.day) {
        const qtb::core::CivilDate t = qtb::core::civilFromDays(day);
        const auto year = static_cast<uint32_t>(t.year);
        writeTwoDigits(date.text, year / 100); // four digits from 1970 to 2106
        writeTwoDigits(date.text + 2, year % 100);
        date.text[4] = '.';
        writeTwoDigits(date.text + 5, t.month);
        date.text[7] = '.';
        writeTwoDigits(date.text + 8, t.day);
        date.day = day;
    }
    // Copies exactly ten bytes, with no terminator, since the line is never treated as a C string.
    std::memcpy(line, date.text, sizeof date.text);
    char* out = line + sizeof date.text;
    const uint32_t minuteOfDay = rates.time % 86400 / 60;
    *out++ = ' ';
    out = writeTwoDigits(out, minuteOfDay / 60);
    *out++ = ':';
    out = writeTwoDigits(out, minuteOfDay % 60);
    // If writeFixed declines any price, the whole line is abandoned; nothing has reached the
    // stream yet, so writeCsvRates can rebuild the line on its slower path.
    for (const double price : {rates.open, rates.high, rates.low, rates.close}) {
        out = writeText(out, csvSeparator);
        out = qtb::core::writeFixed(out, price, decimals, decimalMark);
        if (out == nullptr)
            return nullptr;
    }
    out = writeText(out, csvSeparator);
    // fastLineRoom counts 20 bytes for each of these two numbers.
    out = std::to_chars(out, out + 20, rates.volume).ptr;
    out = writeText(out, csvSeparator);
    out = std::to_chars(out, out + 20, rates.spread).ptr;
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

// The decimals a price is shown with: the precision, six at precision 0 (as "%f" shows), and at
// most maxPriceDecimals, so a damaged header's precision (any uint32) cannot make a text of
// gigabytes; a double has no digit of its own that far after the point anyway.
uint32_t priceDecimals(uint32_t precision)
{
    return precision == 0 ? 6 : std::min(precision, maxPriceDecimals);
}

void appendPrice(std::string& out, double value, uint32_t precision, std::string_view decimalMark)
{
    const uint32_t decimals = priceDecimals(precision);
    // The scaled path is tried first; only a declined value pays for the string and the to_chars
    // call below.
    if (appendScaledPrice(out, value, decimals, decimalMark))
        return;
    // Sign, 309 integer digits at most, the point and the decimals.
    std::string text(static_cast<size_t>(decimals) + 320, '\0');
    // The fixed format of to_chars ignores the locale and always writes '.', which is why that
    // byte alone is swapped for the mark below.
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                                      static_cast<int>(decimals));
    if (result.ec != std::errc())
        throw std::system_error(std::make_error_code(result.ec), "price text");
    text.resize(static_cast<size_t>(result.ptr - text.data()));
    for (char c : text) {
        if (c == '.')
            out.append(decimalMark);
        else
            out.push_back(c);
    }
}

// An empty pattern would match at every position, so it changes nothing. Each search resumes after
// the inserted text, so a replacement that contains the pattern is not matched again: "," to ",,"
// turns "1,5" into "1,,5", and the next search starts at index 3.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

// The message is the text looked up for textId; the id itself is kept for callers that need it.
ProgramError::ProgramError(TextId textId) : std::runtime_error(getString(textId)), textId_(textId) {}

// access_ caches the descriptor's O_ACCMODE bits, or -1 without a descriptor; readable and
// writable require both these bits and the matching mode_ flag.
FileStream::FileStream(int fd, uint32_t mode) noexcept
    : fd_(fd), mode_(mode), access_(fd >= 0 ? ::fcntl(fd, F_GETFL) & O_ACCMODE : -1)
{
}

// A failed flush is swallowed because a destructor must not throw; the descriptor is closed either
// way.
FileStream::~FileStream()
{
    try {
        flush();
    } catch (...) {
        // What could not be written is lost; the file ends after its last complete line.
    }
    close();
}

// The source is left with descriptor -1, so its own close does nothing to the file that has moved
// here.
FileStream::FileStream(FileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), mode_(other.mode_), access_(other.access_), failed_(other.failed_),
      gathered_(std::move(other.gathered_))
{
}

// Gathered text for the old file is flushed, and the old file is closed, before this stream takes
// over the other's descriptor.
FileStream& FileStream::operator=(FileStream&& other) noexcept
{
    if (this != &other) {
        try {
            flush();
        } catch (...) {
        }
        close();
        fd_ = std::exchange(other.fd_, -1);
        mode_ = other.mode_;
        access_ = other.access_;
        failed_ = other.failed_;
        gathered_ = std::move(other.gathered_);
    }
    return *this;
}

// Resetting fd_ makes a second close harmless; errors from ::close are not reported.
void FileStream::close() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool FileStream::readable() const
{
    if (fd_ < 0 || (mode_ & streamRead) == 0)
        return false;
    return access_ == O_RDONLY || access_ == O_RDWR;
}

bool FileStream::writable() const
{
    if (fd_ < 0 || (mode_ & streamWrite) == 0)
        return false;
    return access_ == O_WRONLY || access_ == O_RDWR;
}

// lseek fails on pipes, FIFOs and sockets, which is how openStream rejects them.
bool FileStream::seekable() const
{
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) != -1;
}

// Text is only gathered until the total reaches pieceSize, so many short lines cost one write
// call; once a write has failed, nothing more is accepted.
void FileStream::write(std::string_view text)
{
    if (failed_)
        throw std::system_error(std::make_error_code(std::errc::io_error), "write after a failed write");
    if (!writable())
        throw std::system_error(std::make_error_code(std::errc::bad_file_descriptor), "stream not writable");
    gathered_.append(text);
    if (gathered_.size() >= pieceSize)
        writeGathered();
}

void FileStream::flush()
{
    if (failed_)
        throw std::system_error(std::make_error_code(std::errc::io_error), "write after a failed write");
    if (!gathered_.empty())
        writeGathered();
}

// start is taken before writing, so a partial write can be cut back to it. Short writes and EINTR
// continue the loop, and a write of zero bytes counts as ENOSPC. For example, if "a;1\r\nbb;2\r\n"
// stops after 7 bytes, keep is 5 and the file is cut and positioned at start + 5.
void FileStream::writeGathered()
{
    const off_t start = ::lseek(fd_, 0, SEEK_CUR);
    size_t done = 0;
    while (done < gathered_.size()) {
        const ssize_t written = ::write(fd_, gathered_.data() + done, gathered_.size() - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        const int error = written == 0 ? ENOSPC : errno;
        failed_ = true;
        // Cut a line that reached the file only in part.
        const size_t keep = qtb::core::wholeLinesLength(gathered_, done);
        // start is -1 where lseek failed, and keep equals done when the write stopped at a line
        // end; in either case there is nothing to cut.
        if (start >= 0 && keep < done && ::ftruncate(fd_, start + static_cast<off_t>(keep)) == 0)
            ::lseek(fd_, start + static_cast<off_t>(keep), SEEK_SET);
        // The unwritten text is dropped, and failed_ makes every later write or flush throw.
        gathered_.clear();
        errno = error;
        throwErrno("write");
    }
    gathered_.clear();
}

// Pending output is flushed first, so a read sees what was written before it. A result of 0 means
// end of file, and an interrupted read is retried.
size_t FileStream::read(void* buffer, size_t size)
{
    flush();
    if (!readable())
        throw std::system_error(std::make_error_code(std::errc::bad_file_descriptor), "stream not readable");
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            throwErrno("read");
    }
}

// Gathered text is flushed at the old position before moving. Offsets above INT64_MAX are rejected
// before the cast to off_t could make them negative.
void FileStream::seek(uint64_t offset)
{
    flush();
    if (offset > static_cast<uint64_t>(INT64_MAX) || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == -1)
        throwErrno("seek");
}

// A pure read is checked with stat first, so a missing file or a directory is reported as
// fileMissing rather than inaccessible.
FileStream openStream(const std::string& path, uint32_t mode, const FileIdentity* spared)
{
    struct stat info {};
    // Mode is a combination of the read, write and create bits; values above 7, no access at all,
    // and create without write are all refused.
    if (mode == streamRead && (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)))
        throw ProgramError(TextId::fileMissing);

    const bool read = (mode & streamRead) != 0;
    const bool write = (mode & streamWrite) != 0;
    if ((!read && !write) || ((mode & streamCreate) != 0 && !write) || mode > 7)
        throw ProgramError(TextId::fileInaccessible);
    int flags = O_CLOEXEC | O_NONBLOCK; // a FIFO without a partner must not block the opening
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (write)
        flags |= O_CREAT; // without O_TRUNC: the file is cut below, once it is known not to be spared
    int fd = -1;
    // On EINTR the open is retried; any other failure ends in fileInaccessible.
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw ProgramError(TextId::fileInaccessible);
    // Once the stream owns fd, any throw below closes it through the stream's destructor.
    FileStream stream(fd, mode);
    if ((mode & streamCreate) != 0) {
        struct stat opened {};
        if (::fstat(fd, &opened) != 0)
            throw ProgramError(TextId::fileInaccessible);
        // A file matching spared by device and inode is refused before it is truncated, so its
        // content survives.
        if (spared != nullptr && *spared == FileIdentity{opened.st_dev, opened.st_ino})
            throw ProgramError(TextId::fileInaccessible);
        // As O_TRUNC would: only a regular file has a length to cut.
        if (S_ISREG(opened.st_mode) && ::ftruncate(fd, 0) != 0)
            throw ProgramError(TextId::fileInaccessible);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // The flags and access checks can still fail for a descriptor that did open, and a FIFO opens
    // but fails the seek check.
    if (read && !stream.readable())
        throw ProgramError(TextId::fileNotReadable);
    if (write && !stream.writable())
        throw ProgramError(TextId::fileNotWritable);
    if (!stream.seekable())
        throw ProgramError(TextId::fileNotSeekable);
    return stream;
}

// Encodes each UTF-16 unit, up to the first zero unit, as one to three UTF-8 bytes; for example,
// 0x20AC becomes E2 82 AC.
std::string wideToString(const char16_t* units)
{
    std::string text;
    for (; *units != 0; ++units) {
        const unsigned value = *units;
        if (value < 0x80) {
            text.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (value >> 6)));
            text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xE0 | (value >> 12)));
            text.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    return text;
}

// Refuses any byte shared by the separator and the mark, so "," with ",," fails; an empty
// separator or mark always passes.
void checkCsvSeparators(std::string_view csvSeparator, std::string_view decimalMark)
{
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
    try {
        // The order of columns here is the order of fields written by writeCsvRates and
        // writeFastLine.
        constexpr TextId columns[] = {TextId::timeColumn,  TextId::openColumn,  TextId::highColumn,
                                      TextId::lowColumn,   TextId::closeColumn, TextId::volumeColumn,
                                      TextId::spreadColumn};
        std::string line;
        for (const TextId column : columns) {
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

// Every exception, including a failed write from the stream, is turned into writeError.
void writeCsvRates(FileStream& stream, const QTBRates& rates, std::string_view csvSeparator,
                   std::string_view decimalMark, uint32_t precision)
{
    try {
        const uint32_t decimals = priceDecimals(precision);
        // Longer separators or marks would overflow the fixed fastLineRoom buffer, so they go
        // straight to the string path.
        if (csvSeparator.size() <= shortText && decimalMark.size() <= shortText) {
            char fastLine[fastLineRoom];
            if (const char* end = writeFastLine(fastLine, rates, csvSeparator, decimalMark, decimals)) {
                stream.write(std::string_view(fastLine, static_cast<size_t>(end - fastLine)));
                return;
            }
        }
        const qtb::core::UtcTime t = qtb::core::utcFromSeconds(rates.time);
        std::string line;
        line.reserve(128);
        // The year is written without padding, which gives four digits for every year from 1970 to
        // 2106.
        appendNumber(line, static_cast<uint64_t>(t.year)); // four digits from 1970 to 2106
        line.push_back('.');
        appendTwoDigits(line, t.month);
        line.push_back('.');
        appendTwoDigits(line, t.day);
        line.push_back(' ');
        appendTwoDigits(line, t.hour);
        line.push_back(':');
        appendTwoDigits(line, t.minute);
        for (const double price : {rates.open, rates.high, rates.low, rates.close}) {
            line.append(csvSeparator);
            appendPrice(line, price, precision, decimalMark);
        }
        line.append(csvSeparator);
        appendNumber(line, rates.volume);
        line.append(csvSeparator);
        appendNumber(line, rates.spread);
        line.append("\r\n");
        stream.write(line);
    } catch (...) {
        throw ProgramError(TextId::writeError);
    }
}

// Cells 1 to 4 are the open, high, low and close prices, as in the header; only these have the
// displayed mark replaced by the file's mark, and only when the two marks differ.
void writeCsvRow(FileStream& stream, const CsvRow& cells, std::string_view csvSeparator,
                 std::string_view displayDecimalMark, std::string_view decimalMark)
{
    try {
        const bool convert = displayDecimalMark != decimalMark;
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i != 0)
                line.append(csvSeparator);
            if (convert && i >= 1 && i <= 4) {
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

// Pending text is written here, so a write failure at the end of a file is reported as writeError
// rather than lost in the destructor.
void flushCsv(FileStream& stream)
{
    try {
        stream.flush();
    } catch (...) {
        throw ProgramError(TextId::writeError);
    }
}
