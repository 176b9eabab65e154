// filestream.cpp - the buffer logic of FileStream, shared by every platform.
#include "platform/filestream.h"

#include <algorithm>
#include <limits>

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
    nativeUnshare();
    nativeClose(native_);
}

std::unique_ptr<FileStream> FileStream::open(const std::string& path, uint32_t mode,
                                             const FileStream* keep)
{
    Identity identity;
    const intptr_t native = nativeOpen(path, mode, identity);
    if (native < 0) {
        return nullptr;
    }
    std::unique_ptr<FileStream> stream(new FileStream(native, mode, identity));
    if (keep != nullptr && stream->sameFile(*keep)) {
        return nullptr;
    }
    // Only a regular file has a length to cut: a device ignores truncation, as it does at open.
    if ((mode & modeCreate) != 0 && identity.regular && !stream->nativeTruncate(0)) {
        return nullptr;
    }
    if (stream->readable()) {
        stream->nativeShare(); // a regular file: open refuses anything else to a reader
    }
    return stream;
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
    // Keep the buffered bytes from the position on, move them to the front, read the rest.
    std::size_t keep = 0;
    if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
        keep = static_cast<std::size_t>(bufferStart_ + bufferLength_ - position_);
        std::memmove(buffer_.get(), buffer_.get() + (position_ - bufferStart_), keep);
    }
    bufferStart_ = position_;
    bufferLength_ = keep;
    while (bufferLength_ < want) {
        const std::size_t ask = std::min(bufferCapacity - bufferLength_,
                                         std::max(want - bufferLength_, readSize_));
        const int64_t got = sharedReadAt(bufferStart_ + bufferLength_, buffer_.get() + bufferLength_, ask);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break; // end of the file
        }
        bufferLength_ += static_cast<std::size_t>(got);
        // The call needs more than expected (junk between bars): larger steps from here on.
        readSize_ = std::min(readSize_ * 2, bufferCapacity);
    }
    return true;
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
            const int64_t got = sharedReadAt(position_, out + done, n - done);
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

FileStream::BodyWrite FileStream::writeBody(uint64_t offset, const void* src, std::size_t n)
{
    const BodyWrite result = nativeWriteBody(offset, src, n);
    if (result == BodyWrite::written) {
        updateBuffer(offset, src, n); // later reads of this call see what the file holds
    }
    return result;
}

FileStream::BodyWrite FileStream::writeInside(uint64_t offset, const void* src, std::size_t n) noexcept
{
    const int64_t length = nativeLength();
    if (length < 0) {
        return BodyWrite::failed;
    }
    if (offset > static_cast<uint64_t>(length) || n > static_cast<uint64_t>(length) - offset) {
        return BodyWrite::outside;
    }
    // A body past a file size limit cannot be written, and the system would raise a signal, which
    // ends the process unless the host handles it, for a write that starts at the limit.
    const uint64_t limit = nativeWriteLimit();
    if (n > limit || offset > limit - n) {
        return BodyWrite::failed;
    }
    const auto* in = static_cast<const uint8_t*>(src);
    std::size_t done = 0;
    while (done < n) {
        const int64_t put = nativeWriteAt(offset + done, in + done, n - done);
        if (put <= 0) {
            return BodyWrite::failed;
        }
        done += static_cast<std::size_t>(put);
    }
    return BodyWrite::written;
}

bool FileStream::write(const void* src, std::size_t n)
{
    const auto* in = static_cast<const uint8_t*>(src);
    std::size_t done = 0;
    // The system takes a write up to a file size limit, but raises a signal (which ends the
    // process unless the host handles it) for one that starts there: stop at the limit instead.
    const uint64_t limit = nativeWriteLimit();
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
    if (!nativeTruncate(length)) {
        return false;
    }
    if (bufferStart_ + bufferLength_ > length) {
        bufferLength_ = length > bufferStart_ ? static_cast<std::size_t>(length - bufferStart_) : 0;
    }
    return true;
}

} // namespace qtb::platform
