// linegatherer.cpp - writing the gathered blocks, and what a failed write leaves of them.
#include "linegatherer.h"

#include <cstring>
#include <utility>

namespace qtb::core {

LineGatherer::LineGatherer(LineGatherer&& other) noexcept
    : blockSize_(other.blockSize_), buffer_(std::move(other.buffer_)),
      capacity_(std::exchange(other.capacity_, 0)), used_(std::exchange(other.used_, 0)),
      failed_(other.failed_)
{
}

LineGatherer& LineGatherer::operator=(LineGatherer&& other) noexcept
{
    if (this != &other) {
        blockSize_ = other.blockSize_;
        buffer_ = std::move(other.buffer_);
        capacity_ = std::exchange(other.capacity_, 0);
        used_ = std::exchange(other.used_, 0);
        failed_ = other.failed_;
    }
    return *this;
}

void LineGatherer::reserveBlock()
{
    if (capacity_ < blockSize_) {
        buffer_.reset(new char[blockSize_]);
        capacity_ = blockSize_;
        used_ = 0;
    }
}

bool LineGatherer::appendLine(std::string_view line, LineSink& sink)
{
    char* const out = lineSpace(line.size(), sink);
    if (out == nullptr) {
        return false;
    }
    std::memcpy(out, line.data(), line.size());
    commitLine(out + line.size());
    return true;
}

char* LineGatherer::makeRoom(std::size_t n, LineSink& sink)
{
    if (!writeOut(sink)) {
        return nullptr;
    }
    if (capacity_ < n || capacity_ < blockSize_) {
        // A line longer than a block takes only separators or decimal marks of many kilobytes.
        buffer_.reset();
        capacity_ = 0;
        const std::size_t size = n > blockSize_ ? n : blockSize_;
        buffer_.reset(new char[size]);
        capacity_ = size;
    }
    return buffer_.get();
}

bool LineGatherer::writeOut(LineSink& sink) noexcept
{
    const std::size_t length = std::exchange(used_, 0);
    if (failed_) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    const std::string_view block(buffer_.get(), length);
    const std::size_t written = sink.writeBlock(block);
    if (written >= length) {
        return true;
    }
    // The file took only part of the block (a full disk, say): cut it back to the end of the
    // last whole line, and write nothing more.
    failed_ = true;
    const std::size_t kept = wholeLinesLength(block, written);
    if (kept < written) {
        sink.cutBlock(kept);
    }
    return false;
}

} // namespace qtb::core
