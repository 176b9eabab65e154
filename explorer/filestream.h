// The program's own file stream: the CSV files of the exports are written through it. Opening
// failures are raised as ProgramError (programerror.h); a failed write as std::system_error.
//
// The stream gathers whole lines (core/linegatherer.h) and writes them in large pieces; flush()
// writes the rest, and the destructor writes what is left without reporting. A failed write cuts
// the file back to the end of the last complete line written, so the file always ends after a
// complete line and holds every line written before a failure.
#ifndef EXPLORER_FILESTREAM_H
#define EXPLORER_FILESTREAM_H

#include "csvtext.h"
#include "linegatherer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace explorer {

// Open modes of openStream, a bit set.
inline constexpr uint32_t streamRead = 1;   // the file must exist
inline constexpr uint32_t streamWrite = 2;  // created empty when it does not exist
inline constexpr uint32_t streamCreate = 4; // with streamWrite: created, or cut to length 0
inline constexpr uint32_t streamReadWrite = streamRead | streamWrite;  // 3
inline constexpr uint32_t streamTruncate = streamWrite | streamCreate; // 6

// A file stream over a POSIX file descriptor. Other processes may read and write the file while
// it is open. Output is gathered and written in pieces of whole writes; a failed write leaves
// the file cut back to the end of the last complete line written, and fails every later write.
class FileStream : private qtb::core::LineSink {
public:
    FileStream(int fd, uint32_t mode) noexcept;
    ~FileStream();
    FileStream(FileStream&& other) noexcept;
    FileStream& operator=(FileStream&& other) noexcept;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool readable() const;
    bool writable() const;
    bool seekable() const;

    // Gathers a whole line, its line end included; writes the gathered lines when they pass the
    // size of a piece. Throws std::system_error when a write fails, or failed before.
    void write(std::string_view text);
    // The same in two steps: room for a line of at most n bytes among the gathered lines (the
    // line is written there), then the line up to end is gathered.
    char* lineSpace(size_t n);
    void commitLine(const char* end);
    // The date of the day whose line was written last, for the bar lines of this stream.
    qtb::core::DayCache& dayCache() noexcept { return dayCache_; }
    // Writes everything gathered. Throws std::system_error on failure.
    void flush();
    // Reads up to size bytes at the position (after writing what is gathered); 0 at the end.
    size_t read(void* buffer, size_t size);
    void seek(uint64_t offset);

private:
    size_t writeBlock(std::string_view block) noexcept override;
    void cutBlock(size_t kept) noexcept override;
    [[noreturn]] void throwWriteError() const;
    void close() noexcept;

    int fd_ = -1;
    uint32_t mode_ = 0;
    int access_ = -1;         // the descriptor's access mode, read once: it cannot change while open
    int64_t blockStart_ = -1; // the offset where the block written last began; -1 when unknown
    int writeError_ = 0;      // the errno of the write that failed
    qtb::core::LineGatherer gathered_;
    qtb::core::DayCache dayCache_;
};

// A file as the system knows it, whatever path names it: its device and inode.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Opens path in mode (1 read, 3 read and write, 6 create or truncate); the stream stands at
// offset 0. Raises fileMissing (mode 1 and the path is missing or a directory), fileInaccessible
// (the opening failed), fileNotReadable, fileNotWritable or fileNotSeekable. In mode 6 a file
// that is `spared` (another path of it, a hard link or a symbol link included) raises
// fileInaccessible with nothing cut: the file is opened as it is, compared, and cut only then, so
// no other file can take its place in between.
FileStream openStream(const std::string& path, uint32_t mode, const FileIdentity* spared = nullptr);

} // namespace explorer

#endif
