/*
 * Writes and reads a file through one POSIX descriptor, and opens it. Output enters as whole
 * lines, through write or through lineSpace then commitLine, into a LineGatherer. commitLine
 * writes the gathered lines out through writeBlock once they reach 64 KiB, and flush writes the
 * rest. writeBlock records where each block starts, so that cutBlock can shorten the file after a
 * short write. Once the gatherer has failed, every write, flush, read and seek throws, because
 * read and seek flush first. openStream checks the mode, opens without truncating, compares the
 * file with the spared identity, and only then truncates.
 */
#include "filestream.h"

#include "programerror.h"
#include "texts.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace explorer {

namespace {

// Gathered lines are written once they pass this size.
constexpr size_t pieceSize = 64 * 1024;
// The gatherer's blocks hold a piece and the line that passes it, so only a line longer than a
// piece has the lines before it written first.
constexpr size_t blockSize = 2 * pieceSize;

[[noreturn]] void throwAfterFailure()
{
    // Every call after the gatherer has failed ends here with io_error. The errno of the first
    // failure was already raised once by throwWriteError.
    throw std::system_error(std::make_error_code(std::errc::io_error), "write after a failed write");
}

[[noreturn]] void throwErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

// access_ is read once from the descriptor. A negative fd gives -1, which both readable and
// writable refuse.
FileStream::FileStream(int fd, uint32_t mode) noexcept
    : fd_(fd), mode_(mode), access_(fd >= 0 ? ::fcntl(fd, F_GETFL) & O_ACCMODE : -1), gathered_(blockSize)
{
}

// flush may throw, and an exception leaving the destructor would end the program, so it is caught
// here. close then runs in every case.
FileStream::~FileStream()
{
    try {
        flush();
    } catch (...) {
        // What could not be written is lost; the file ends after its last complete line.
    }
    close();
}

// The source is left with fd -1, so its own close and destructor touch no descriptor.
FileStream::FileStream(FileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), mode_(other.mode_), access_(other.access_),
      blockStart_(other.blockStart_), writeError_(other.writeError_), gathered_(std::move(other.gathered_)),
      dayCache_(other.dayCache_)
{
}

FileStream& FileStream::operator=(FileStream&& other) noexcept
{
    if (this != &other) {
        try {
            // What this stream still holds is written to its own file before that file is closed
            // and the other stream's state is taken over.
            flush();
        } catch (...) {
        }
        close();
        fd_ = std::exchange(other.fd_, -1);
        mode_ = other.mode_;
        access_ = other.access_;
        blockStart_ = other.blockStart_;
        writeError_ = other.writeError_;
        gathered_ = std::move(other.gathered_);
        dayCache_ = other.dayCache_;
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
    // Both the open mode and the descriptor's access mode must allow reading: a stream of mode 1
    // over a write-only descriptor is not readable.
    return access_ == O_RDONLY || access_ == O_RDWR;
}

bool FileStream::writable() const
{
    if (fd_ < 0 || (mode_ & streamWrite) == 0)
        return false;
    return access_ == O_WRONLY || access_ == O_RDWR;
}

bool FileStream::seekable() const
{
    // lseek fails on a pipe, FIFO or socket, so such a descriptor counts as not seekable.
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) != -1;
}

void FileStream::write(std::string_view text)
{
    char* const line = lineSpace(text.size());
    std::memcpy(line, text.data(), text.size());
    commitLine(line + text.size());
}

char* FileStream::lineSpace(size_t n)
{
    if (gathered_.failed())
        throwAfterFailure();
    if (!writable())
        throw std::system_error(std::make_error_code(std::errc::bad_file_descriptor), "stream not writable");
    char* const space = gathered_.lineSpace(n, *this);
    // A null room means the gatherer could not write out what it held. writeError_ holds the errno
    // that writeBlock recorded for that failure.
    if (space == nullptr)
        throwWriteError();
    return space;
}

void FileStream::commitLine(const char* end)
{
    gathered_.commitLine(end);
    // Example: 100-byte lines are gathered until the 656th brings the size to 65,600, which is at
    // least 65,536, and then all of them are written out.
    if (gathered_.size() >= pieceSize && !gathered_.writeOut(*this))
        throwWriteError();
}

void FileStream::flush()
{
    if (gathered_.failed())
        throwAfterFailure();
    if (!gathered_.writeOut(*this))
        throwWriteError();
}

size_t FileStream::writeBlock(std::string_view block) noexcept
{
    // The start is recorded before writing so that cutBlock can find it. On a descriptor that
    // cannot seek it is -1, and cutBlock then cuts nothing.
    blockStart_ = ::lseek(fd_, 0, SEEK_CUR);
    size_t done = 0;
    // A partial write advances and tries again, and an interrupted write is retried. A write of 0
    // bytes is taken as a full disk. The bytes done are returned, so the gatherer learns how much
    // reached the file.
    while (done < block.size()) {
        const ssize_t written = ::write(fd_, block.data() + done, block.size() - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        writeError_ = written == 0 ? ENOSPC : errno;
        break;
    }
    return done;
}

void FileStream::cutBlock(size_t kept) noexcept
{
    // Cut a line that reached the file only in part.
    const off_t end = static_cast<off_t>(blockStart_) + static_cast<off_t>(kept);
    // Example: a block that began at offset 1,000 with 300 bytes kept cuts the file to 1,300 and
    // moves the position there, so the next write starts where the file now ends.
    if (blockStart_ >= 0 && ::ftruncate(fd_, end) == 0)
        ::lseek(fd_, end, SEEK_SET);
}

void FileStream::throwWriteError() const
{
    throw std::system_error(writeError_, std::generic_category(), "write");
}

size_t FileStream::read(void* buffer, size_t size)
{
    // Gathered lines are written first so that the read sees them. As a result, a read after a
    // failed write throws too.
    flush();
    if (!readable())
        throw std::system_error(std::make_error_code(std::errc::bad_file_descriptor), "stream not readable");
    for (;;) {
        // An interrupted read is retried. Any other error throws with the errno of the read.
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
    // off_t is signed, so an offset above INT64_MAX is refused before the cast could turn it
    // negative.
    if (offset > static_cast<uint64_t>(INT64_MAX) || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == -1)
        throwErrno("seek");
}

FileStream openStream(const std::string& path, uint32_t mode, const FileIdentity* spared)
{
    struct stat info {};
    // Only the exact mode 1 checks in advance for an existing non-directory path. Mode 3 creates a
    // missing file instead.
    if (mode == streamRead && (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)))
        throw ProgramError(TextId::fileMissing);

    const bool read = (mode & streamRead) != 0;
    const bool write = (mode & streamWrite) != 0;
    // Accepts modes 1, 2, 3, 6 and 7. Refused are 0, create without write (4 and 5), and any
    // unknown bit.
    if ((!read && !write) || ((mode & streamCreate) != 0 && !write) || mode > 7)
        throw ProgramError(TextId::fileInaccessible);
    int flags = O_CLOEXEC | O_NONBLOCK; // a FIFO without a partner must not block the opening
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (write)
        flags |= O_CREAT; // without O_TRUNC: the file is cut below, once it is known not to be spared
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw ProgramError(TextId::fileInaccessible);
    // The descriptor is wrapped at once, so each throw below closes it through the destructor.
    FileStream stream(fd, mode);
    if ((mode & streamCreate) != 0) {
        struct stat opened {};
        if (::fstat(fd, &opened) != 0)
            throw ProgramError(TextId::fileInaccessible);
        if (spared != nullptr && *spared == FileIdentity{opened.st_dev, opened.st_ino})
            throw ProgramError(TextId::fileInaccessible);
        // As O_TRUNC would: only a regular file has a length to cut.
        if (S_ISREG(opened.st_mode) && ::ftruncate(fd, 0) != 0)
            throw ProgramError(TextId::fileInaccessible);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // The bits the caller asked for are checked against the access the descriptor was actually
    // given.
    if (read && !stream.readable())
        throw ProgramError(TextId::fileNotReadable);
    if (write && !stream.writable())
        throw ProgramError(TextId::fileNotWritable);
    if (!stream.seekable())
        throw ProgramError(TextId::fileNotSeekable);
    return stream;
}

} // namespace explorer
