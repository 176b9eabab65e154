// filestream_posix.cpp - the system calls of FileStream on a POSIX file descriptor.
#include "platform/filestream.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qtb::platform {

intptr_t FileStream::nativeOpen(const std::string& path, uint32_t mode, Identity& identity)
{
    int flags = O_CLOEXEC | O_NONBLOCK; // a FIFO must not block the open
    const bool reads = (mode & modeRead) != 0;
    const bool writes = (mode & (modeWrite | modeCreate)) != 0;
    if (reads && writes) {
        flags |= O_RDWR;
    } else if (writes) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    if (writes) {
        flags |= O_CREAT;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    // A stream reads only regular files (a FIFO or a device holds no history), and every stream
    // must be able to seek: of the rest only a device that can (/dev/null) may take output.
    struct stat info {};
    const bool opened =
        ::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || (!reads && ::lseek(fd, 0, SEEK_CUR) >= 0));
    if (!opened) {
        ::close(fd);
        return -1;
    }
    // A reader keeps O_NONBLOCK: a regular file ignores it, and a file that only looks regular
    // (under /proc) can then never block a read in the kernel. Output may block as files do.
    if (!reads) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status >= 0) {
            ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
        }
    }
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.file = static_cast<uint64_t>(info.st_ino);
    identity.regular = S_ISREG(info.st_mode);
    return fd;
}

bool FileStream::missingOrDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode);
}

void FileStream::nativeClose(intptr_t native) noexcept
{
    if (native >= 0) {
        ::close(static_cast<int>(native));
    }
}

int64_t FileStream::nativeReadAt(uint64_t offset, void* dst, std::size_t n) noexcept
{
    for (;;) {
        const ssize_t got = ::pread(static_cast<int>(native_), dst, n, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

int64_t FileStream::nativeWriteAt(uint64_t offset, const void* src, std::size_t n) noexcept
{
    for (;;) {
        const ssize_t put = ::pwrite(static_cast<int>(native_), src, n, static_cast<off_t>(offset));
        if (put >= 0 || errno != EINTR) {
            return put;
        }
    }
}

int64_t FileStream::nativeLength() const noexcept
{
    // The end offset from lseek: the cheapest call that tells the length (no record to fill and
    // copy out, unlike fstat), which matters since the parser asks at every call. Every read and
    // write names its own offset, so moving the descriptor's offset changes nothing.
    const off_t end = ::lseek(static_cast<int>(native_), 0, SEEK_END);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

bool FileStream::nativeTruncate(uint64_t length) noexcept
{
    for (;;) {
        if (::ftruncate(static_cast<int>(native_), static_cast<off_t>(length)) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

uint64_t FileStream::writeLimit() noexcept
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(limit.rlim_cur);
}

// ---- Byte-range locks ------------------------------------------------------------------------
//
// The locks belong to the open file description (F_OFD_SETLK), so two streams of one process
// exclude each other as two processes do, and they are advisory: other programs still open, read
// and write the file as they like. A conflicting lock is retried without blocking, so no lock
// held elsewhere (a shared one needs only read access to the file) keeps a call waiting past its
// budget, and no call ever waits while it holds a lock. After fork a child shares the parent's
// open file descriptions and so their locks: locks cannot keep the two apart, and a handle
// belongs to the process that opened it.

namespace {

// A lock request of type over [start, start + length); length 0, or a range that would run past
// the largest offset, runs to the end of every possible file.
struct flock lockRequest(short type, uint64_t start, uint64_t length) noexcept
{
    constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(std::min(start, largest));
    lock.l_len = length <= largest - static_cast<uint64_t>(lock.l_start) ? static_cast<off_t>(length) : 0;
    return lock;
}

} // namespace

FileStream::Lock FileStream::nativeLock(bool exclusive, uint64_t start, uint64_t length) noexcept
{
    struct flock lock = lockRequest(exclusive ? F_WRLCK : F_RDLCK, start, length);
    auto pause = firstPause;
    for (;;) {
        if (::fcntl(static_cast<int>(native_), F_OFD_SETLK, &lock) == 0) {
            return Lock::held;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EACCES) {
            return Lock::none; // a file system without locks: go on without one
        }
        if (!pauseWithinBudget(pause)) {
            return Lock::busy;
        }
    }
}

FileStream::Lock FileStream::nativeLockWhole() noexcept
{
    return nativeLock(true, 0, 0);
}

void FileStream::nativeUnlock(bool, uint64_t start, uint64_t length) noexcept
{
    struct flock lock = lockRequest(F_UNLCK, start, length);
    while (::fcntl(static_cast<int>(native_), F_OFD_SETLK, &lock) != 0 && errno == EINTR) {
    }
}

} // namespace qtb::platform
