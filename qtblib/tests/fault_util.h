// fault_util.h - helpers of the fault and load tests: file bytes, windowed reads and exports
// through the C interface, running a check in a child process (as another user, or in a mount
// namespace of its own), and a lock that another process holds on a file.
#ifndef QTB_FAULT_UTIL_H
#define QTB_FAULT_UTIL_H

#include "api_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace faulttest {

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool sameBar(const QTBRates& a, const QTBRates& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool sameBars(const std::vector<QTBRates>& a, const std::vector<QTBRates>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameBar);
}

// The bars in the cache of handle.
inline std::vector<QTBRates> cachedBars(uint32_t handle)
{
    uint32_t length = 0;
    EXPECT_EQ(QTBGetHistoryLength(handle, &length), 0u);
    std::vector<QTBRates> bars(length);
    for (uint32_t i = 0; i < length; ++i) {
        EXPECT_EQ(QTBGetRates(handle, i, &bars[i]), 0u);
    }
    return bars;
}

// What a windowed read gave: every bar of every window, and the code that ended it.
struct WindowedRead {
    std::vector<QTBRates> bars;
    uint32_t code = 0;
};

// Loads windows of `window` bars at period from the cursor on, as the program reads a file,
// until a window comes back short or fails (at most `windows` windows; 0: no limit).
inline WindowedRead readWindows(uint32_t handle, uint32_t period, uint32_t window, uint32_t skip = 0,
                                uint32_t windows = 0)
{
    WindowedRead read;
    for (uint32_t n = 0; windows == 0 || n < windows; ++n) {
        uint32_t count = 0;
        read.code = QTBLoadHistory(handle, period, skip, window, &count);
        const std::vector<QTBRates> bars = cachedBars(handle);
        read.bars.insert(read.bars.end(), bars.begin(), bars.end());
        if (read.code != 0 || count < window) {
            break;
        }
        skip += count;
    }
    return read;
}

// One load of every bar at period on a handle of its own.
inline WindowedRead loadWhole(const std::string& path, uint32_t period,
                              const QTBParsingOptions* options = nullptr)
{
    const uint32_t handle = apitest::openOrFail(path);
    if (options) {
        EXPECT_EQ(QTBSetParsingOptions(handle, *options), 0u);
    }
    WindowedRead read;
    uint32_t count = 0;
    read.code = QTBLoadHistory(handle, period, 0, 0, &count);
    read.bars = cachedBars(handle);
    QTBCloseFile(handle);
    return read;
}

// Runs check in a child process and returns what it returned: empty when all was well, else a
// description of what was not. When asNobody is set and this process runs as root, the child
// first becomes the user nobody. A child that cannot set itself up returns "skip: <why>".
inline std::string inChild(const std::function<std::string()>& check, bool asNobody = false)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return "no fork";
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string report;
        if (asNobody && ::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                ::setuid(nobody->pw_uid) != 0) {
                report = "skip: cannot become the user nobody";
            }
        }
        if (report.empty()) {
            report = check();
        }
        const char* at = report.data();
        std::size_t left = report.size();
        while (left > 0) {
            const ssize_t put = ::write(pipeEnds[1], at, left);
            if (put <= 0) {
                break;
            }
            at += put;
            left -= static_cast<std::size_t>(put);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string report;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        report += " (the child was killed by signal " + std::to_string(WTERMSIG(status)) + ")";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report += " (the child ended abnormally)";
    }
    return report;
}

// A lock of another process over [start, start + length) of the file at path: a classic record lock
// (F_SETLK), as any program takes one, shared (F_RDLCK) or exclusive (F_WRLCK), held by a child
// process until release().
class OtherProcessLock {
public:
    OtherProcessLock(const std::string& path, short type, uint64_t start, uint64_t length)
    {
        int ready[2], done[2];
        if (::pipe(ready) != 0)
            return;
        if (::pipe(done) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            const int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
            struct flock lock {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            lock.l_start = static_cast<off_t>(start);
            lock.l_len = static_cast<off_t>(length);
            const char held = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            [[maybe_unused]] const ssize_t put = ::write(ready[1], &held, 1);
            char byte;
            while (::read(done[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        done_ = done[1];
        char held = 'n';
        held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~OtherProcessLock() { release(); }
    OtherProcessLock(const OtherProcessLock&) = delete;
    OtherProcessLock& operator=(const OtherProcessLock&) = delete;

    bool held() const { return held_; }
    // Ends the process, and with it the lock.
    void release()
    {
        if (done_ >= 0) {
            [[maybe_unused]] const ssize_t put = ::write(done_, "r", 1);
            ::close(done_);
            done_ = -1;
        }
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int done_ = -1;
    bool held_ = false;
};

// Appends "what: got X, expected Y; " to report when they differ. T is taken from got alone, so
// a named result code compares with the uint32_t a call returns.
template <typename T>
void expectIn(std::string& report, const std::string& what, const T& got,
              const std::type_identity_t<T>& expected)
{
    if (!(got == expected)) {
        report += what + ": got " + std::to_string(got) + ", expected " + std::to_string(expected) + "; ";
    }
}

} // namespace faulttest

#endif
