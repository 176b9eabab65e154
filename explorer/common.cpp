#include "common.h"

#include "strings.h"

#include <charconv>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gathered output is written once it passes this size.
constexpr size_t pieceSize = 64 * 1024;

[[noreturn]] void throwErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void appendNumber(std::string& out, uint64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendTwoDigits(std::string& out, int value)
{
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

void appendPrice(std::string& out, double value, uint32_t precision, std::string_view decimalMark)
{
    const uint32_t decimals = precision == 0 ? 6 : precision;
    if (decimals > static_cast<uint32_t>(INT_MAX))
        throw std::length_error("price precision out of range");
    // Sign, 309 integer digits at most, the point and the decimals.
    std::string text(static_cast<size_t>(decimals) + 320, '\0');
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

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

ProgramError::ProgramError(uint32_t textId) : std::runtime_error(getString(textId)), textId_(textId) {}

FileStream::FileStream(int fd, uint32_t mode) noexcept : fd_(fd), mode_(mode) {}

FileStream::~FileStream()
{
    try {
        flush();
    } catch (...) {
        // What could not be written is lost; the file ends after its last complete line.
    }
    close();
}

FileStream::FileStream(FileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), mode_(other.mode_), failed_(other.failed_),
      gathered_(std::move(other.gathered_))
{
}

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
        failed_ = other.failed_;
        gathered_ = std::move(other.gathered_);
    }
    return *this;
}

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
    const int access = ::fcntl(fd_, F_GETFL) & O_ACCMODE;
    return access == O_RDONLY || access == O_RDWR;
}

bool FileStream::writable() const
{
    if (fd_ < 0 || (mode_ & streamWrite) == 0)
        return false;
    const int access = ::fcntl(fd_, F_GETFL) & O_ACCMODE;
    return access == O_WRONLY || access == O_RDWR;
}

bool FileStream::seekable() const
{
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) != -1;
}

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
        size_t keep = 0;
        if (done > 0) {
            const size_t lineEnd = gathered_.rfind('\n', done - 1);
            keep = lineEnd == std::string::npos ? 0 : lineEnd + 1;
        }
        if (start >= 0 && keep < done && ::ftruncate(fd_, start + static_cast<off_t>(keep)) == 0)
            ::lseek(fd_, start + static_cast<off_t>(keep), SEEK_SET);
        gathered_.clear();
        errno = error;
        throwErrno("write");
    }
    gathered_.clear();
}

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

void FileStream::seek(uint64_t offset)
{
    flush();
    if (offset > static_cast<uint64_t>(INT64_MAX) || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == -1)
        throwErrno("seek");
}

FileStream openStream(const std::string& path, uint32_t mode)
{
    struct stat info {};
    if (mode == streamRead && (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)))
        throw ProgramError(5006);

    const bool read = (mode & streamRead) != 0;
    const bool write = (mode & streamWrite) != 0;
    if ((!read && !write) || ((mode & streamCreate) != 0 && !write) || mode > 7)
        throw ProgramError(5007);
    int flags = O_CLOEXEC | O_NONBLOCK; // a FIFO without a partner must not block the opening
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (write)
        flags |= O_CREAT;
    if ((mode & streamCreate) != 0)
        flags |= O_TRUNC;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw ProgramError(5007);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FileStream stream(fd, mode);

    if (read && !stream.readable())
        throw ProgramError(5008);
    if (write && !stream.writable())
        throw ProgramError(5009);
    if (!stream.seekable())
        throw ProgramError(5010);
    return stream;
}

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

void checkCsvSeparators(std::string_view csvSeparator, std::string_view decimalMark)
{
    for (char separatorByte : csvSeparator) {
        for (char markByte : decimalMark) {
            if (separatorByte == markByte)
                throw ProgramError(5005);
        }
    }
}

UtcFields utcFields(uint32_t time)
{
    // Days since 1970-01-01 to the proleptic Gregorian calendar (eras of 400 years).
    const int64_t days = time / 86400;
    const int64_t secondsOfDay = time % 86400;
    const int64_t z = days + 719468;
    const int64_t era = z / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day, static_cast<int>(secondsOfDay / 3600), static_cast<int>(secondsOfDay / 60 % 60),
            static_cast<int>(secondsOfDay % 60)};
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
        std::string line;
        for (uint32_t id = 1021; id <= 1027; ++id) {
            if (id != 1021)
                line.append(csvSeparator);
            line.append(getString(id));
        }
        line.append("\r\n");
        stream.write(line);
    } catch (...) {
        throw ProgramError(5011);
    }
}

void writeCsvRates(FileStream& stream, const QTBRates& rates, std::string_view csvSeparator,
                   std::string_view decimalMark, uint32_t precision)
{
    try {
        const UtcFields t = utcFields(rates.time);
        std::string line;
        line.reserve(128);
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
        throw ProgramError(5011);
    }
}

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
        throw ProgramError(5011);
    }
}

void flushCsv(FileStream& stream)
{
    try {
        stream.flush();
    } catch (...) {
        throw ProgramError(5011);
    }
}
