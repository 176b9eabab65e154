// filestream_win32.cpp - the system calls of FileStream on a Windows file handle (CreateFileW with
// read and write sharing, positioned ReadFile and WriteFile).
#include "platform/filestream.h"

#include <algorithm>
#include <string>

#include <windows.h>

namespace qtb::platform {
namespace {

// The largest transfer handed to one ReadFile or WriteFile; the callers loop over the rest.
constexpr std::size_t largestTransfer = 1u << 30;

// UTF-8 to the wide text of the Windows API; false for ill-formed UTF-8.
bool widen(const std::string& text, std::wstring& wide)
{
    wide.clear();
    if (text.empty()) {
        return true;
    }
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    const int size = static_cast<int>(text.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (units <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(units));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), units) ==
           units;
}

OVERLAPPED at(uint64_t offset)
{
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

HANDLE handleOf(intptr_t native)
{
    return reinterpret_cast<HANDLE>(native);
}

} // namespace

intptr_t FileStream::nativeOpen(const std::string& path, uint32_t mode, Identity& identity)
{
    std::wstring widePath;
    if (!widen(path, widePath) || widePath.empty()) {
        return -1;
    }
    const bool reads = (mode & modeRead) != 0;
    const bool writes = (mode & (modeWrite | modeCreate)) != 0;
    DWORD access = 0;
    if (reads || !writes) {
        access |= GENERIC_READ;
    }
    if (writes) {
        access |= GENERIC_WRITE;
    }
    // Created empty when missing; an existing file is emptied by open() once it is known which
    // file it is.
    const DWORD disposition = writes ? OPEN_ALWAYS : OPEN_EXISTING;
    // Other openers may read and write the file meanwhile. The handle is not inherited.
    const HANDLE file = ::CreateFileW(widePath.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // Only files on a disk can seek (not a pipe, a console or a device such as NUL), and the
    // volume's serial number with the file index names the file whatever path led to it.
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info)) {
        ::CloseHandle(file);
        return -1;
    }
    identity.device = info.dwVolumeSerialNumber;
    identity.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.regular = true;
    return reinterpret_cast<intptr_t>(file);
}

bool FileStream::missingOrDirectory(const std::string& path)
{
    std::wstring widePath;
    if (!widen(path, widePath) || widePath.empty()) {
        return true;
    }
    const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void FileStream::nativeClose(intptr_t native) noexcept
{
    if (native >= 0) {
        ::CloseHandle(handleOf(native));
    }
}

int64_t FileStream::nativeReadAt(uint64_t offset, void* dst, std::size_t n) noexcept
{
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min(n, largestTransfer));
    if (!::ReadFile(handleOf(native_), dst, want, &got, &position)) {
        // A positioned read at or past the end of the file reports the end as an error.
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

int64_t FileStream::nativeWriteAt(uint64_t offset, const void* src, std::size_t n) noexcept
{
    OVERLAPPED position = at(offset);
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min(n, largestTransfer));
    if (!::WriteFile(handleOf(native_), src, want, &put, &position)) {
        return -1;
    }
    return put;
}

int64_t FileStream::nativeLength() const noexcept
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handleOf(native_), &size)) {
        return -1;
    }
    return size.QuadPart;
}

bool FileStream::nativeTruncate(uint64_t length) noexcept
{
    FILE_END_OF_FILE_INFO endOfFile{};
    endOfFile.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    return ::SetFileInformationByHandle(handleOf(native_), FileEndOfFileInfo, &endOfFile, sizeof endOfFile) !=
           0;
}

uint64_t FileStream::writeLimit() noexcept
{
    return UINT64_MAX; // Windows has no file size limit per process
}

// ---- Readers and body writers -------------------------------------------------------------
//
// Between the threads of this process a read never overlaps a run of body writes or a cut: reads
// hold one process-wide reader-writer lock shared, writes and cuts hold it exclusively, each only
// for its own system calls. (Byte-range locks of Windows would reach other processes, but they
// are mandatory: they would make the reads and writes of every other opener fail while held.)

namespace {

SRWLOCK bodyWrites = SRWLOCK_INIT;

} // namespace

void FileStream::beginCall() noexcept {} // the reader-writer lock is held only for system calls

FileStream::Lock FileStream::nativeLock(bool exclusive, uint64_t, uint64_t) noexcept
{
    if (exclusive) {
        ::AcquireSRWLockExclusive(&bodyWrites);
    } else {
        ::AcquireSRWLockShared(&bodyWrites);
    }
    return Lock::held;
}

FileStream::Lock FileStream::nativeLockWhole() noexcept
{
    return Lock::none; // held for a whole export, the process-wide lock would stop its own reads
}

void FileStream::nativeUnlock(bool exclusive, uint64_t, uint64_t) noexcept
{
    if (exclusive) {
        ::ReleaseSRWLockExclusive(&bodyWrites);
    } else {
        ::ReleaseSRWLockShared(&bodyWrites);
    }
}

} // namespace qtb::platform
