// filestream.cpp - the buffer logic of FileStream, shared by every platform.
#include "platform/filestream.h"

#include <algorithm>
#include <limits>
#include <new>
#include <thread>

namespace qtb::platform {

FileStream::FileStream(intptr_t native, uint32_t mode, const Identity& identity)
    : native_(native), mode_(mode), identity_(identity)
{
    if (readable()) {
        buffer_ = std::make_unique<uint8_t[]>(bufferCapacity);
    }
}

FileStream::~FileStream()
{
    if (heldWhole_) {
        nativeUnlock(true, 0, 0);
    }
    nativeClose(native_);
}

// A lock over a range, held for a scope; busy() when another user held a conflicting one past the
// call's waiting budget (nothing is held then).
class FileStream::RangeLock {
public:
    RangeLock(FileStream& stream, bool exclusive, uint64_t start, uint64_t length) noexcept
        : stream_(stream), exclusive_(exclusive), start_(start), length_(length),
          lock_(stream.nativeLock(exclusive, start, length))
    {
    }
    ~RangeLock()
    {
        if (lock_ == Lock::held) {
            stream_.nativeUnlock(exclusive_, start_, length_);
        }
    }
    RangeLock(const RangeLock&) = delete;
    RangeLock& operator=(const RangeLock&) = delete;
    bool busy() const noexcept { return lock_ == Lock::busy; }

private:
    FileStream& stream_;
    bool exclusive_;
    uint64_t start_;
    uint64_t length_;
    Lock lock_;
};

std::unique_ptr<FileStream> FileStream::open(const std::string& path, uint32_t mode, const FileStream* keep)
{
    Identity identity;
    const intptr_t native = nativeOpen(path, mode, identity);
    if (native < 0) {
        return nullptr;
    }
    // The descriptor is closed on every way out, also when making the stream fails for memory.
    std::unique_ptr<FileStream> stream;
    try {
        stream.reset(new FileStream(native, mode, identity));
    } catch (...) {
        nativeClose(native);
        throw;
    }
    if (keep != nullptr && stream->sameFile(*keep)) {
        return nullptr;
    }
    // Only a regular file has a length to cut: a device ignores truncation, as it does at open.
    // The file is rewritten from the start: locked whole before it is emptied, so that no run of
    // body writes of another user checks its length before the cut and writes after it.
    if ((mode & modeCreate) != 0 && identity.regular) {
        const Lock lock = stream->nativeLockWhole();
        stream->heldWhole_ = lock == Lock::held;
        if (lock == Lock::busy || !stream->truncate(0)) {
            return nullptr;
        }
    }
    return stream;
}

namespace {

// The waiting budget of the call this thread runs: started at its first wait for another user.
thread_local bool waitStarted = false;
thread_local std::chrono::steady_clock::time_point waitDeadline;

} // namespace

void FileStream::beginCall() noexcept
{
    waitStarted = false;
}

bool FileStream::pauseWithinBudget(std::chrono::microseconds& pause) noexcept
{
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    if (!waitStarted) {
        waitStarted = true;
        waitDeadline = now + lockWaitBudget;
    }
    if (now >= waitDeadline) {
        return false;
    }
    std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, waitDeadline - now));
    pause = std::min(pause * 2, microseconds(5000));
    return true;
}

bool FileStream::seek(uint64_t position) noexcept
{
    if (position > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return false;
    }
    position_ = position;
    return true;
}

uint64_t FileStream::length() const noexcept
{
    const int64_t length = nativeLength();
    return length < 0 ? 0 : static_cast<uint64_t>(length);
}

bool FileStream::eofSlow()
{
    if (readable()) {
        // Bytes at the position exist exactly when a read there gets some.
        if (fill(1)) {
            return bufferLength_ == 0;
        }
    }
    const int64_t length = nativeLength();
    return length >= 0 && position_ >= static_cast<uint64_t>(length);
}

bool FileStream::fill(std::size_t want)
{
    if (!buffer_) {
        return false;
    }
    // Everything from the position is read anew, also bytes the buffer still holds: bytes kept
    // from one read and bytes of the next could each hold half of another user's write of a body.
    bufferStart_ = position_;
    bufferLength_ = 0;
    const std::size_t ask = std::min(bufferCapacity, std::max(want, readSize_));
    const int64_t got = lockedReadAt(bufferStart_, buffer_.get(), ask);
    if (got < 0) {
        return false;
    }
    bufferLength_ = static_cast<std::size_t>(got);
    // A call that needs more than expected (junk between bars) reads larger steps from here on.
    readSize_ = std::min(readSize_ * 2, bufferCapacity);
    return true;
}

int64_t FileStream::lockedReadAt(uint64_t offset, void* dst, std::size_t n) noexcept
{
    const RangeLock lock(*this, false, offset, n);
    if (lock.busy()) {
        return -1;
    }
    return readAt(offset, dst, n);
}

int64_t FileStream::readAt(uint64_t offset, void* dst, std::size_t n) noexcept
{
    auto* out = static_cast<uint8_t*>(dst);
    std::size_t done = 0;
    while (done < n) {
        const int64_t got = nativeReadAt(offset + done, out + done, n - done);
        if (got < 0) {
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (got == 0) {
            break; // the end of the file
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<int64_t>(done);
}

const uint8_t* FileStream::peekSlow(std::size_t n)
{
    if (n > peekLimit || !fill(n) || bufferLength_ < n) {
        return nullptr;
    }
    return buffer_.get();
}

bool FileStream::skipUntil(uint8_t value)
{
    for (;;) {
        if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
            const uint8_t* from = buffer_.get() + (position_ - bufferStart_);
            const std::size_t left = static_cast<std::size_t>(bufferStart_ + bufferLength_ - position_);
            const void* found = std::memchr(from, value, left);
            if (found != nullptr) {
                position_ += static_cast<const uint8_t*>(found) - from;
                return true;
            }
            position_ += left;
        }
        if (!fill(1) || bufferLength_ == 0) {
            return false;
        }
    }
}

std::size_t FileStream::read(void* dst, std::size_t n)
{
    auto* out = static_cast<uint8_t*>(dst);
    std::size_t done = 0;
    while (done < n) {
        if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
            const std::size_t offset = static_cast<std::size_t>(position_ - bufferStart_);
            const std::size_t take = std::min(n - done, bufferLength_ - offset);
            std::memcpy(out + done, buffer_.get() + offset, take);
            done += take;
            position_ += take;
            continue;
        }
        if (!buffer_) {
            break;
        }
        if (n - done >= bufferCapacity) {
            // A large block goes straight to the caller's memory.
            const int64_t got = lockedReadAt(position_, out + done, n - done);
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
            position_ += static_cast<uint64_t>(got);
            continue;
        }
        if (!fill(1) || bufferLength_ == 0) {
            break;
        }
    }
    return done;
}

void FileStream::restart(std::size_t expected) noexcept
{
    bufferLength_ = 0;
    readSize_ = expected == 0 ? bufferCapacity : std::clamp<std::size_t>(expected, 64, bufferCapacity);
}

void FileStream::updateBuffer(uint64_t offset, const void* src, std::size_t n) noexcept
{
    const uint64_t begin = std::max(offset, bufferStart_);
    const uint64_t end = std::min(offset + n, bufferStart_ + bufferLength_);
    if (begin < end) {
        std::memcpy(buffer_.get() + (begin - bufferStart_),
                    static_cast<const uint8_t*>(src) + (begin - offset),
                    static_cast<std::size_t>(end - begin));
    }
}

std::size_t FileStream::writeAt(uint64_t offset, const void* src, std::size_t n) noexcept
{
    const auto* in = static_cast<const uint8_t*>(src);
    std::size_t done = 0;
    while (done < n) {
        const int64_t put = nativeWriteAt(offset + done, in + done, n - done);
        if (put <= 0) {
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

FileStream::BodyWrites FileStream::writeBodies(std::span<const Body> bodies, uint64_t limit,
                                               const RunCheck& check)
{
    BodyWrites result;
    if (bodies.empty()) {
        return result;
    }
    // The run's bytes, from the check's bytes before the first body to the end of the last body.
    const uint64_t before = check.beforeBody.size();
    const uint64_t end = bodies.back().offset + bodies.back().size;
    if (bodies.front().offset < before || end - bodies.front().offset > bodySpan) {
        result.stopped = true;
        return result;
    }
    const uint64_t start = bodies.front().offset - before;
    const auto span = static_cast<std::size_t>(end - start);
    if (!runBytes_) {
        runBytes_.reset(new (std::nothrow) uint8_t[bodySpan + peekLimit]);
        if (!runBytes_) {
            result.stopped = true;
            return result;
        }
    }
    uint8_t* const run = runBytes_.get();

    const RangeLock lock(*this, true, start, span);
    if (lock.busy()) {
        result.stopped = true;
        return result;
    }
    // The file must still be the one the bodies were found in: its marks (a library user that
    // rewrites a file holds it locked whole, so it cannot be between its cut and its last line
    // now), then the bytes before every body and the body's own old bytes.
    if (!check.marks.empty()) {
        uint64_t marksEnd = 0;
        for (const RunCheck::Mark& mark : check.marks) {
            marksEnd = std::max<uint64_t>(marksEnd, mark.offset + mark.bytes.size());
        }
        if (marksEnd > bodySpan + peekLimit ||
            readAt(0, run, static_cast<std::size_t>(marksEnd)) != static_cast<int64_t>(marksEnd)) {
            result.stopped = true;
            return result;
        }
        for (const RunCheck::Mark& mark : check.marks) {
            if (std::memcmp(run + mark.offset, mark.bytes.data(), mark.bytes.size()) != 0) {
                result.stopped = true;
                return result;
            }
        }
    }
    // One read of the span: its old bytes, and how much of it lies inside the file (a user of the
    // library that cuts the file waits for the lock).
    const int64_t got = readAt(start, run, span);
    if (got < 0) {
        result.stopped = true; // without the length no body can be known to lie inside the file
        return result;
    }
    const uint64_t inside = start + static_cast<uint64_t>(got);
    for (const Body& body : bodies) {
        const uint8_t* old = run + (body.offset - start);
        if (body.offset + body.size > inside) {
            break; // the bodies from here on are cut off: the writes below stop there
        }
        if (before > 0 && std::memcmp(old - before, check.beforeBody.data(), before) != 0) {
            result.stopped = true; // not a bar of the file the bodies were found in: write none
            return result;
        }
        if (body.old != nullptr && std::memcmp(old, body.old, body.size) != 0) {
            result.stopped = true; // no longer the bar that was found there: write none
            return result;
        }
    }
    for (const Body& body : bodies) {
        if (body.offset + body.size > inside) {
            result.stopped = true; // cut by another writer: the file never grows
            break;
        }
        if (body.size > limit || body.offset > limit - body.size) {
            continue; // past the file size limit
        }
        const std::size_t put = writeAt(body.offset, body.bytes, body.size);
        if (put == body.size) {
            updateBuffer(body.offset, body.bytes, body.size); // later reads of this call see it
            ++result.written;
            continue;
        }
        // Cut short (a full disk): what reached the file is written back, so the body is whole old.
        if (put > 0 && writeAt(body.offset, run + (body.offset - start), put) != put) {
            result.stopped = true;
            break;
        }
    }
    return result;
}

bool FileStream::write(const void* src, std::size_t n)
{
    const auto* in = static_cast<const uint8_t*>(src);
    std::size_t done = 0;
    // The system takes a write up to a file size limit, but raises a signal (which ends the
    // process unless the host handles it) for one that starts there: stop at the limit instead.
    const uint64_t limit = writeLimit();
    while (done < n && position_ < limit) {
        const int64_t put = nativeWriteAt(position_, in + done, n - done);
        if (put <= 0) {
            break;
        }
        updateBuffer(position_, in + done, static_cast<std::size_t>(put));
        done += static_cast<std::size_t>(put);
        position_ += static_cast<uint64_t>(put);
    }
    return done == n;
}

bool FileStream::truncate(uint64_t length) noexcept
{
    // A file not held whole is locked from the new end on for the cut alone.
    if (!heldWhole_) {
        const RangeLock lock(*this, true, length, 0);
        return !lock.busy() && cut(length);
    }
    return cut(length);
}

bool FileStream::cut(uint64_t length) noexcept
{
    if (!nativeTruncate(length)) {
        return false;
    }
    if (bufferStart_ + bufferLength_ > length) {
        bufferLength_ = length > bufferStart_ ? static_cast<std::size_t>(length - bufferStart_) : 0;
    }
    return true;
}

} // namespace qtb::platform
