// filestream_win32.cpp - the system calls of FileStream on a Windows file handle (CreateFileW with
// read and write sharing, positioned ReadFile and WriteFile, LockFileEx byte-range locks).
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

DWORD lowPart(uint64_t value)
{
    return static_cast<DWORD>(value & 0xFFFFFFFFu);
}

DWORD highPart(uint64_t value)
{
    return static_cast<DWORD>(value >> 32);
}

OVERLAPPED at(uint64_t offset)
{
    OVERLAPPED position{};
    position.Offset = lowPart(offset);
    position.OffsetHigh = highPart(offset);
    return position;
}

HANDLE handleOf(intptr_t native)
{
    return reinterpret_cast<HANDLE>(native);
}

// ---- Waiting for other users of a file -------------------------------------------------------
//
// A lock request that meets a conflicting lock, and a read or write that meets a lock of another
// program over its bytes (Windows enforces them), is tried again without blocking, for at most
// lockWaitBudget in all per call of the library.

// Runs call (a system call that reports its failure through GetLastError) until it succeeds or
// fails other than by a lock another user holds over its bytes (ERROR_LOCK_VIOLATION), pausing
// between tries within the call's budget. False when it failed: GetLastError() then tells why,
// ERROR_LOCK_VIOLATION when the budget is spent.
template <class Call>
bool pastOthersLocks(Call&& call) noexcept
{
    auto pause = FileStream::firstPause;
    for (;;) {
        if (call()) {
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION || !FileStream::pauseWithinBudget(pause)) {
            ::SetLastError(error);
            return false;
        }
    }
}

// The byte count of a lock over [start, start + length) as LockFileEx and UnlockFileEx take it:
// length 0, or a range that would run past the largest offset, runs to the last offset (a range
// may not wrap); from 0 that is every byte, the usual whole-file lock.
uint64_t lockLength(uint64_t start, uint64_t length) noexcept
{
    const uint64_t toLast = UINT64_MAX - start;
    return length == 0 || length > toLast ? toLast : length;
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
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min(n, largestTransfer));
    const bool read = pastOthersLocks([&] {
        OVERLAPPED position = at(offset);
        return ::ReadFile(handleOf(native_), dst, want, &got, &position) != 0;
    });
    if (!read) {
        // A positioned read at or past the end of the file reports the end as an error.
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

int64_t FileStream::nativeWriteAt(uint64_t offset, const void* src, std::size_t n) noexcept
{
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min(n, largestTransfer));
    const bool written = pastOthersLocks([&] {
        OVERLAPPED position = at(offset);
        return ::WriteFile(handleOf(native_), src, want, &put, &position) != 0;
    });
    return written ? put : -1;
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

// ---- Byte-range locks ------------------------------------------------------------------------
//
// The locks belong to the handle (LockFileEx), and each stream has a handle of its own, so two
// streams of one process exclude each other as two processes do. Windows enforces them: while a
// handle holds a range, a read or write of it through any other handle fails (a shared lock lets
// everyone read, nobody write), so each is held only around the system calls it guards, or, over
// an export's output, until the output is closed. Locks of one handle do not stack: a range is
// never locked while the same stream holds a lock that overlaps it. A conflicting lock is retried
// without blocking, so no lock held elsewhere keeps a call waiting past its budget.

FileStream::Lock FileStream::nativeLock(bool exclusive, uint64_t start, uint64_t length) noexcept
{
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    const uint64_t bytes = lockLength(start, length);
    const bool locked = pastOthersLocks([&] {
        OVERLAPPED position = at(start);
        return ::LockFileEx(handleOf(native_), flags, 0, lowPart(bytes), highPart(bytes), &position) != 0;
    });
    if (locked) {
        return Lock::held;
    }
    // Any other failure: a file system without locks; go on without one.
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? Lock::busy : Lock::none;
}

FileStream::Lock FileStream::nativeLockWhole() noexcept
{
    return nativeLock(true, 0, 0);
}

void FileStream::nativeUnlock(bool, uint64_t start, uint64_t length) noexcept
{
    const uint64_t bytes = lockLength(start, length);
    OVERLAPPED position = at(start);
    ::UnlockFileEx(handleOf(native_), 0, lowPart(bytes), highPart(bytes), &position);
}

} // namespace qtb::platform
