// linegatherer.h - output gathered in whole lines and written to a file in large blocks. Lines
// are added only whole, so every block written ends after a complete line; after a failed or
// partial write the file is cut back to its last whole line and nothing more is written, so the
// file never ends inside a line.
//
// The gatherer knows no file: its owner passes a LineSink (its own file) to every call that may
// write, and reports a failure in its own way. The owner writes what is still gathered when it
// ends (writeOut); the gatherer's destructor writes nothing.
#ifndef QTB_CORE_LINEGATHERER_H
#define QTB_CORE_LINEGATHERER_H

#include <cstddef>
#include <memory>
#include <string_view>

namespace qtb::core {

// The length of the whole lines (each ended by '\n') among the first `written` bytes of block:
// where a file that took only those bytes of the block is cut back to.
constexpr std::size_t wholeLinesLength(std::string_view block, std::size_t written) noexcept
{
    if (written > block.size()) {
        written = block.size();
    }
    const std::size_t lastEnd = block.substr(0, written).rfind('\n');
    return lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
}

// The file that a LineGatherer writes its blocks to.
class LineSink {
public:
    // Writes block at the file's position and returns how many of its bytes reached the file:
    // block.size() when all of them did, fewer when the write failed.
    virtual std::size_t writeBlock(std::string_view block) noexcept = 0;
    // After a writeBlock that took fewer bytes than its block, and only when that ended inside a
    // line: cuts the file back so that it keeps the first `kept` bytes of that block.
    virtual void cutBlock(std::size_t kept) noexcept = 0;

protected:
    ~LineSink() = default;
};

class LineGatherer {
public:
    // Gathers blocks of blockSize bytes (or one line, when a line is longer). Takes no memory
    // until the first line or reserveBlock().
    explicit LineGatherer(std::size_t blockSize) noexcept : blockSize_(blockSize) {}
    LineGatherer(LineGatherer&& other) noexcept;
    LineGatherer& operator=(LineGatherer&& other) noexcept;
    LineGatherer(const LineGatherer&) = delete;
    LineGatherer& operator=(const LineGatherer&) = delete;
    ~LineGatherer() = default;

    // Takes the memory of a block now. Throws std::bad_alloc.
    void reserveBlock();

    // Room for a line of at most n bytes at the end of the gathered lines: when fewer than n
    // bytes are free, the gathered lines are written to sink first. Write the line there, then
    // commit it. Null when those lines could not be written (now or before); throws
    // std::bad_alloc.
    char* lineSpace(std::size_t n, LineSink& sink)
    {
        if (capacity_ - used_ < n) {
            return makeRoom(n, sink);
        }
        return buffer_.get() + used_;
    }
    // Adds the line written from lineSpace's result up to end.
    void commitLine(const char* end) noexcept { used_ = static_cast<std::size_t>(end - buffer_.get()); }

    // Adds a line that is ready, its line end included. False when the gathered lines could not
    // be written; throws std::bad_alloc.
    bool appendLine(std::string_view line, LineSink& sink);

    // Writes every gathered line to sink. False when a write failed, now or before: the lines
    // that did not reach the file are dropped, the file is cut back to its last whole line, and
    // nothing more is written.
    bool writeOut(LineSink& sink) noexcept;

    // Bytes gathered and not yet written.
    std::size_t size() const noexcept { return used_; }
    bool failed() const noexcept { return failed_; }

private:
    char* makeRoom(std::size_t n, LineSink& sink);

    std::size_t blockSize_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    bool failed_ = false; // a write failed: nothing more goes to the file
};

} // namespace qtb::core

#endif
