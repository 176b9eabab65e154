// filestream.h - the binary file stream every file of the library goes through.
//
// A stream stands for one open file and keeps its own 64-bit position. Reads are served from an
// internal buffer, so a one-value read costs no system call; the buffer holds only bytes read
// during the current call of the library (restart() begins a call), so a call never serves bytes
// that another writer has changed or cut off before it began. Writes are positioned writes that
// reach the file before the call returns, and keep the buffered bytes they overlap up to date.
// The end-of-file test is true when the position is at or past the file's length, so a read
// after a seek beyond the end fails at the end of the file.
//
// Users of one regular file keep apart through the file's own byte-range locks, held per stream
// and never over bytes the stream already holds (Windows locks do not stack): every read holds a
// shared lock over the bytes it reads, every run of body writes and every cut an exclusive lock
// over the bytes they change. A refill of the buffer reads everything from the position anew, so
// the bytes a caller takes from the buffer at once (a bar body) come from one read under one lock
// and never show half of a body written through writeBodies. A lock held elsewhere is waited for
// a bounded time per call of the library (lockWaitBudget, from beginCall()); then the read or
// write fails.
//
// The buffer logic is shared by every platform (filestream.cpp); the system calls and the locks
// live in filestream_posix.cpp and filestream_win32.cpp.
#ifndef QTB_PLATFORM_FILESTREAM_H
#define QTB_PLATFORM_FILESTREAM_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

namespace qtb::platform {

class FileStream {
public:
    // Bits of the open mode.
    static constexpr uint32_t modeRead = 1;   // open an existing file for reading
    static constexpr uint32_t modeWrite = 2;  // open for writing, creating the file when missing
    static constexpr uint32_t modeCreate = 4; // create or truncate to zero length (with modeWrite)

    // Opens path (UTF-8) with the given mode bits; other openers may read and write the file
    // meanwhile. Returns null when the file cannot be opened: also when it cannot seek (a pipe,
    // a socket, a terminal), when a stream that reads would get something other than a regular
    // file, and when path names the file that `keep` has open (however it is spelt: a link, a
    // relative path), which is then left as it was; a file is emptied (modeCreate) only after
    // that check. A regular file opened with modeCreate is held under an exclusive lock, from
    // before it is emptied until the stream closes, so that no other user of the library reads
    // half-written lines of it or writes into it meanwhile; another user that keeps a lock on it
    // past the waiting budget makes the open fail. The stream stands at offset 0.
    static std::unique_ptr<FileStream> open(const std::string& path, uint32_t mode,
                                            const FileStream* keep = nullptr);

    // True when nothing exists at path, or a directory does.
    static bool missingOrDirectory(const std::string& path);

    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool readable() const noexcept { return (mode_ & modeRead) != 0; }
    bool writable() const noexcept { return (mode_ & (modeWrite | modeCreate)) != 0; }
    bool seekable() const noexcept { return true; } // open() refuses what cannot seek

    // True when both streams have the same file open: the same device and file number.
    bool sameFile(const FileStream& other) const noexcept { return identity_ == other.identity_; }

    // Moves to an absolute position; a position past the end is allowed (the next read fails).
    // Keeps the buffer when the position lies inside it. False only for an impossible offset.
    bool seek(uint64_t position) noexcept;
    uint64_t position() const noexcept { return position_; }

    // True when the position is at or past the file's current length. Costs nothing while
    // buffered bytes remain after the position.
    bool eof()
    {
        if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
            return false;
        }
        return eofSlow();
    }

    // The file's current length, or 0 when it cannot be read.
    uint64_t length() const noexcept;

    // Reads up to n bytes at the position into dst and moves past them. Returns the number of
    // bytes read: fewer than n at the end of the file or after an error (tell them apart with
    // eof()).
    std::size_t read(void* dst, std::size_t n);

    // Reads one byte; false at the end of the file or on an error (the position then stays).
    bool readByte(uint8_t& value)
    {
        if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
            value = buffer_[position_ - bufferStart_];
            ++position_;
            return true;
        }
        return read(&value, 1) == 1;
    }

    // The next n bytes after the position, straight from the buffer (refilled when fewer remain),
    // without moving; null when fewer than n bytes lie before the end of the file, when a read
    // fails, or when n exceeds peekLimit. Valid until the next call on the stream.
    static constexpr std::size_t peekLimit = 256;
    const uint8_t* peek(std::size_t n)
    {
        const uint64_t end = bufferStart_ + bufferLength_;
        if (position_ >= bufferStart_ && position_ <= end && end - position_ >= n) {
            return buffer_.get() + (position_ - bufferStart_);
        }
        return peekSlow(n);
    }
    // Moves forward over bytes other than value: true when the stream then stands at a byte equal
    // to value, false at the end of the file or after a read error.
    bool skipUntil(uint8_t value);

    // The bytes the buffer holds from the position on: after a peek that returned null, those
    // its refill read before the end of the file.
    std::size_t buffered() const noexcept
    {
        const uint64_t end = bufferStart_ + bufferLength_;
        return position_ >= bufferStart_ && position_ < end ? static_cast<std::size_t>(end - position_) : 0;
    }

    // Moves forward by n bytes; n must not exceed what the last peek returned (or buffered()).
    void advance(std::size_t n) noexcept { position_ += n; }

    // Begins a call that reads the file: forgets every buffered byte, so that the call reads the
    // file as it is now, and makes the next refill read about `expected` bytes in one read (0: a
    // full buffer), the bytes the call will most likely need. Costs no system call.
    void restart(std::size_t expected) noexcept;

    // Begins a call of the library on this thread: from its first wait for a lock held elsewhere,
    // the call waits at most lockWaitBudget in all, whatever streams it uses.
    static void beginCall() noexcept;
    static constexpr std::chrono::milliseconds lockWaitBudget{2000};
    // Sleeps before the next try at something another user holds, pause growing from 0.1 ms to
    // 5 ms; false, without sleeping, once the budget of the call this thread runs is spent (it
    // starts at the call's first wait).
    static bool pauseWithinBudget(std::chrono::microseconds& pause) noexcept;
    static constexpr std::chrono::microseconds firstPause{100};

    // Writes n bytes at the position and moves past them; true when all of them reached the file.
    // After a failure the position stands after the bytes that were written. Under a file size
    // limit it writes up to the limit and fails there, without the signal the system raises for
    // a write that starts at the limit.
    bool write(const void* src, std::size_t n);

    // The offset at which the system refuses further writes (the file size limit); none: the
    // largest offset. A write that starts there would raise a signal that ends the process unless
    // the host handles it.
    static uint64_t writeLimit() noexcept;

    // One bar body to overwrite in place: size bytes at offset, where the writer found `old`
    // (null: anything may stand there).
    struct Body {
        uint64_t offset;
        const void* bytes;
        std::size_t size;
        const void* old = nullptr;
    };
    // What a run of body writes confirms under its lock before its first write, besides each
    // body's old bytes, so that it never writes into a file other than the one its bodies were
    // found in (one that another program rewrote meanwhile): bytes that must stand at fixed
    // offsets (a history file's header), and bytes that must stand just before every body (the
    // separator).
    struct RunCheck {
        struct Mark {
            uint64_t offset;
            std::span<const uint8_t> bytes;
        };
        std::span<const Mark> marks; // within the first bodySpan bytes of the file
        std::span<const uint8_t> beforeBody;
    };
    // How a run of body writes ended.
    struct BodyWrites {
        std::size_t written = 0; // bodies that reached the file whole
        bool stopped = false;    // the run's check failed (a mark, a separator or a body's old
                                 // bytes differed), a body lay outside the file, the lock
                                 // was not had in time, or a cut-short body could not be put
                                 // back: nothing more of the run was written
    };
    // The span a run of body writes should keep within: one lock over it is short.
    static constexpr uint64_t bodySpan = 64 * 1024;
    // Overwrites bodies (ascending offsets, within bodySpan of the first) without moving the
    // position, under one exclusive lock over their span (from the bytes before the first body to
    // the end of the last) that no read of the library overlaps. Under that lock it reads the
    // marks (one read) and the span (one read, which also tells whether each body still lies
    // inside the file) and writes nothing when a byte of `check`, or of a body inside the file
    // that has its `old` bytes, differs. Then each body goes with one positioned write (retried
    // only for what a short write left over); a body that does not lie inside the file stops the
    // run, so the file never grows; a body that ends past `limit` (writeLimit(), read once by the
    // caller) is passed over, and so is one whose write fails, after the part of it that reached
    // the file was written back from the span's old bytes: a body is whole new or whole old, but
    // for one whose write-back fails too, which stops the run.
    BodyWrites writeBodies(std::span<const Body> bodies, uint64_t limit, const RunCheck& check);

    // Cuts the file to length bytes without moving the position; true on success. Buffered bytes
    // past the new end are dropped.
    bool truncate(uint64_t length) noexcept;

private:
    // What names an open file whatever path led to it (a device and a file number on it), and
    // whether it is a regular file.
    struct Identity {
        uint64_t device = 0;
        uint64_t file = 0;
        bool regular = false;
        bool operator==(const Identity&) const = default;
    };

    FileStream(intptr_t native, uint32_t mode, const Identity& identity);

    bool eofSlow();
    const uint8_t* peekSlow(std::size_t n);
    // Fills the buffer anew from the position with one locked read of at least `want` bytes
    // (fewer at the end of the file). False on a read error.
    bool fill(std::size_t want);
    // Reads n bytes at offset under a shared lock over them; fewer at the end of the file, -1 on
    // an error or when the lock was not had in time.
    int64_t lockedReadAt(uint64_t offset, void* dst, std::size_t n) noexcept;
    // Writes n bytes at offset, retrying short writes; returns how many reached the file.
    std::size_t writeAt(uint64_t offset, const void* src, std::size_t n) noexcept;
    // Reads n bytes at offset without a lock of its own; returns how many (fewer at the end of the
    // file), or -1 on an error.
    int64_t readAt(uint64_t offset, void* dst, std::size_t n) noexcept;
    bool cut(uint64_t length) noexcept; // truncate() once locked
    void updateBuffer(uint64_t offset, const void* src, std::size_t n) noexcept;

    // How a lock request ended: held; not needed, since the file system keeps no locks; or not
    // had, since another user held a conflicting lock past the call's waiting budget.
    enum class Lock { held, none, busy };
    class RangeLock; // a lock held for a scope (filestream.cpp)

    // System calls, one file per platform. A negative result is an error. nativeOpen never
    // truncates: open() empties the file once it knows which file it is.
    static intptr_t nativeOpen(const std::string& path, uint32_t mode, Identity& identity);
    static void nativeClose(intptr_t native) noexcept;
    // Locks [start, start + length) (length 0: to the end of every possible file), shared or
    // exclusive, waiting within the call's budget; nativeUnlock releases what nativeLock held.
    Lock nativeLock(bool exclusive, uint64_t start, uint64_t length) noexcept;
    void nativeUnlock(bool exclusive, uint64_t start, uint64_t length) noexcept;
    // The exclusive lock over the whole file that a stream rewriting it holds from open to close
    // (none where only the cuts themselves need a lock).
    Lock nativeLockWhole() noexcept;
    int64_t nativeReadAt(uint64_t offset, void* dst, std::size_t n) noexcept;
    int64_t nativeWriteAt(uint64_t offset, const void* src, std::size_t n) noexcept;
    int64_t nativeLength() const noexcept;
    bool nativeTruncate(uint64_t length) noexcept;

    static constexpr std::size_t bufferCapacity = 64 * 1024;

    intptr_t native_;
    uint32_t mode_;
    Identity identity_;
    uint64_t position_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    uint64_t bufferStart_ = 0; // file offset of buffer_[0]
    std::size_t bufferLength_ = 0;
    std::size_t readSize_ = bufferCapacity; // bytes the next refill reads
    bool heldWhole_ = false;                // an exclusive lock over the whole file, from open to close
    std::unique_ptr<uint8_t[]> runBytes_;   // what a run of body writes reads under its lock
};

} // namespace qtb::platform

#endif
