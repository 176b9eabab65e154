// filestream_posix.cpp - the system calls of FileStream on a POSIX file descriptor.
#include "platform/filestream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <limits>
#include <new>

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
    const bool opened = ::fstat(fd, &info) == 0 &&
                        (S_ISREG(info.st_mode) || (!reads && ::lseek(fd, 0, SEEK_CUR) >= 0));
    if (!opened) {
        ::close(fd);
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) {
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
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

uint64_t FileStream::nativeWriteLimit() noexcept
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(limit.rlim_cur);
}

// ---- Readers and body writers of one file -------------------------------------------------
//
// A body is written under an exclusive lock over its bytes, and a read under a shared lock over
// its bytes never overlaps such a write. The locks belong to the open file description
// (F_OFD_SETLKW), so two streams of one process exclude each other as two processes do; they are
// advisory, so other programs still open, read and write the file as they like.
//
// A lock and its release cost two system calls, more than a window's read itself. So the users
// of a file also share a word of memory, named after the file's device and inode, that every
// body writer changes before and after its write: the low 32 bits count the writes under way,
// the high 32 bits the writes finished. A read that finds no write under way before it and the
// word unchanged after it overlapped no write, and took one system call; any other read is made
// again under the shared lock. A writer that dies during its write leaves the count up, and
// reads take the lock until the last user has closed the file and the word is made anew.
//
// Every user that maps the word holds a shared lock on the byte `userMarker`, far past the end of
// any history file, from before it opens the word until it has unmapped it; the user that gets
// that byte exclusively when it closes is the last, and removes the word. A stream without the
// word (no shared memory, no descriptor left, opened for reading only) reads under the lock every
// time, and writes a body only while it holds the marker byte exclusively, that is while no user
// that reads without a lock has the file open.

struct FileStream::Sharing {
    uint64_t* word = nullptr; // the shared word, or null when it could not be mapped
    pid_t user = 0;           // the process that opened the stream
    char name[64] = {};       // of the shared memory object that holds the word
};

namespace {

constexpr off_t userMarker = std::numeric_limits<off_t>::max() - 1;
constexpr uint64_t writesUnderWay = 0xFFFFFFFFu;
constexpr uint64_t writeStarted = 1;
constexpr uint64_t writeFinished = (uint64_t{1} << 32) - 1; // one more finished, one fewer under way

// Sets a lock of type F_RDLCK or F_WRLCK over [start, start + length), or releases it with
// F_UNLCK; with wait, waits while a conflicting lock is held. False (errno set) when not done.
bool lockRange(int fd, short type, uint64_t start, uint64_t length, bool wait) noexcept
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(length);
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// A lock over a range, waited for and held for a scope. Where the file system has no locks the
// scope goes on without one.
class RangeLock {
public:
    RangeLock(int fd, short type, uint64_t start, uint64_t length) noexcept
        : fd_(fd), start_(start), length_(length), held_(lockRange(fd, type, start, length, true))
    {
    }
    ~RangeLock()
    {
        if (held_) {
            lockRange(fd_, F_UNLCK, start_, length_, false);
        }
    }
    RangeLock(const RangeLock&) = delete;
    RangeLock& operator=(const RangeLock&) = delete;

private:
    int fd_;
    uint64_t start_;
    uint64_t length_;
    bool held_;
};

// Opens the shared memory object `name`, creating it readable and writable for every user (the
// users of a history file may be several), or returns -1.
int openSharedObject(const char* name) noexcept
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        // An existing object first, without O_CREAT: a protected sticky folder refuses O_CREAT on
        // an object of another user even when it exists.
        int object = ::shm_open(name, O_RDWR, 0);
        if (object >= 0 || errno != ENOENT) {
            return object;
        }
        object = ::shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0666);
        if (object >= 0) {
            ::fchmod(object, 0666); // whatever the umask
            return object;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// Maps the word of object (sized first when its creator has not done so yet), or returns null.
uint64_t* mapWord(int object) noexcept
{
    struct stat info {};
    if (::fstat(object, &info) != 0) {
        return nullptr;
    }
    if (info.st_size < static_cast<off_t>(sizeof(uint64_t)) &&
        ::ftruncate(object, sizeof(uint64_t)) != 0) {
        return nullptr;
    }
    void* mapped = ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, object, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<uint64_t*>(mapped);
}

} // namespace

void FileStream::nativeShare() noexcept
{
    const int fd = static_cast<int>(native_);
    sharing_ = new (std::nothrow) Sharing;
    if (sharing_ == nullptr) {
        return;
    }
    sharing_->user = ::getpid();
    std::snprintf(sharing_->name, sizeof sharing_->name, "/qtb-%llx-%llx",
                  static_cast<unsigned long long>(identity_.device),
                  static_cast<unsigned long long>(identity_.file));
    // Only a stream that may write can take the marker byte exclusively when it closes, to remove
    // the word; one that only reads goes without the word, as on a file system without locks.
    if (!writable() || !lockRange(fd, F_RDLCK, userMarker, 1, true)) {
        return;
    }
    const int object = openSharedObject(sharing_->name);
    if (object >= 0) {
        sharing_->word = mapWord(object);
        ::close(object);
    }
    if (sharing_->word == nullptr) {
        lockRange(fd, F_UNLCK, userMarker, 1, false);
    }
}

void FileStream::nativeUnshare() noexcept
{
    Sharing* sharing = sharing_;
    sharing_ = nullptr;
    if (sharing == nullptr) {
        return;
    }
    if (sharing->word != nullptr) {
        ::munmap(sharing->word, sizeof(uint64_t));
        // A process forked from the user shares its locks: it leaves them, and the word, alone.
        if (sharing->user == ::getpid()) {
            const int fd = static_cast<int>(native_);
            if (lockRange(fd, F_WRLCK, userMarker, 1, false)) {
                ::shm_unlink(sharing->name); // the last user
            }
            // Released here, not by the close: a forked process may hold the descriptor on.
            lockRange(fd, F_UNLCK, userMarker, 1, false);
        }
    }
    delete sharing;
}

int64_t FileStream::sharedReadAt(uint64_t offset, void* dst, std::size_t n) noexcept
{
    if (sharing_ == nullptr) {
        return nativeReadAt(offset, dst, n);
    }
    if (sharing_->word != nullptr) {
        std::atomic_ref<uint64_t> word(*sharing_->word);
        const uint64_t before = word.load();
        if ((before & writesUnderWay) == 0) {
            const int64_t got = nativeReadAt(offset, dst, n);
            // A read-modify-write that changes nothing: ordered after the bytes just read.
            if (word.fetch_add(0) == before) {
                return got;
            }
        }
    }
    RangeLock lock(static_cast<int>(native_), F_RDLCK, offset, n);
    return nativeReadAt(offset, dst, n);
}

FileStream::BodyWrite FileStream::nativeWriteBody(uint64_t offset, const void* src, std::size_t n) noexcept
{
    if (sharing_ == nullptr) {
        return writeInside(offset, src, n);
    }
    const int fd = static_cast<int>(native_);
    uint64_t* const word = sharing_->word;
    const RangeLock lock(fd, F_WRLCK, offset, n);
    bool markerHeld = false;
    if (word == nullptr) {
        // Users that hold the word read without a lock: write only while none has the file open,
        // and keep new ones out until the write is done.
        markerHeld = lockRange(fd, F_WRLCK, userMarker, 1, false);
        if (!markerHeld && (errno == EAGAIN || errno == EACCES)) {
            return BodyWrite::refused;
        }
    } else {
        // Announced before the check: a reader that meets it takes the lock a moment longer.
        std::atomic_ref<uint64_t>(*word).fetch_add(writeStarted);
    }
    const BodyWrite result = writeInside(offset, src, n);
    if (word != nullptr) {
        std::atomic_ref<uint64_t>(*word).fetch_add(writeFinished);
    }
    if (markerHeld) {
        lockRange(fd, F_UNLCK, userMarker, 1, false);
    }
    return result;
}

} // namespace qtb::platform
