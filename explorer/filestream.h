// The program's own file stream: the CSV files of the exports are written through it. Opening
// failures are raised as ProgramError (programerror.h); a failed write as std::system_error.
//
// The stream gathers text and writes it in large pieces; flush() writes the rest, and the
// destructor writes what is left without reporting. A failed write cuts the file back to the end
// of the last complete line written, so the file always ends after a complete line and holds
// every line written before a failure.
#ifndef EXPLORER_FILESTREAM_H
#define EXPLORER_FILESTREAM_H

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
class FileStream {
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

    // Gathers text (the program writes whole lines); writes the gathered text when it passes
    // the size of a piece. Throws std::system_error when a write fails.
    void write(std::string_view text);
    // Writes everything gathered. Throws std::system_error on failure.
    void flush();
    // Reads up to size bytes at the position (after writing what is gathered); 0 at the end.
    size_t read(void* buffer, size_t size);
    void seek(uint64_t offset);

private:
    void writeGathered();
    void close() noexcept;

    int fd_ = -1;
    uint32_t mode_ = 0;
    int access_ = -1; // the descriptor's access mode, read once: it cannot change while open
    bool failed_ = false;
    std::string gathered_;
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
