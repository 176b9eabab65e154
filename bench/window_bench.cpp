// window_bench - the program's way of reading a file, windows of 60 bars with QTBGetRates for
// every bar, against one whole load followed by QTBGetRates for every bar, beside the cost of one
// plain system call, all in the same run.
//
// Data file (bench/run makes it with tools/mkhistory in the --data directory):
//   standard.qtb  1,000,000 one-minute bars, the standard separator
//
// Figures:
//   whole load + QTBGetRates    one QTBLoadHistory of every bar (on a handle whose cache keeps
//                               its memory from a first load), then QTBGetRates for every bar
//   windows of 60 + QTBGetRates QTBLoadHistory of 60 bars from the cursor on and QTBGetRates for
//                               each, until a window comes back empty
//   lock, lseek, release,       a shared byte-range lock, lseek(fd, 0, SEEK_END) and the lock's
//   once per window             release, as many times as the read has windows: the three system
//                               calls a window makes (a window's read is one pread under a lock)
// Under the table: the ratio of the two reads, the time a window costs beyond the whole load, the
// three calls, and the goal: at most those three system calls plus 0.2 us per window.
//
//     window_bench [--data=DIR] [--benchmark_...]
//     window_bench --windows-once FILE   one windowed read of FILE, and its number of windows
//                                        (bench/run counts its system calls with strace -c)
#include "benchutil.h"
#include "qtb.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using benchutil::check;
using benchutil::Figure;

constexpr uint32_t window = 60;
const char* const wholeFigure = "whole load + QTBGetRates for every bar/standard";
const char* const windowsFigure = "windows of 60 + QTBGetRates for every bar/standard";
const char* const callsFigure = "lock, lseek, release, once per window";

std::string dataPath()
{
    return benchutil::dataFile("standard.qtb");
}

// QTBGetRates for the first `count` cached bars; false when one fails.
bool getEvery(uint32_t handle, uint32_t count, uint64_t& sum)
{
    for (uint32_t i = 0; i < count; ++i) {
        QTBRates rates;
        if (QTBGetRates(handle, i, &rates) != 0) {
            return false;
        }
        sum += rates.time;
    }
    return true;
}

// Reads the whole file in windows from a rewound cursor; returns the number of loads (the last
// one comes back empty), or 0 when a call fails. bars: the bars read.
uint32_t readInWindows(uint32_t handle, uint32_t& bars, uint64_t& sum)
{
    QTBParsingOptions options{};
    options.separator = QTB_SEPARATOR_STANDARD;
    if (QTBSetParsingOptions(handle, options) != 0) {
        return 0;
    }
    uint32_t loads = 0;
    bars = 0;
    for (;;) {
        uint32_t loaded = 0;
        ++loads;
        if (QTBLoadHistory(handle, 1, bars, window, &loaded) != 0 || !getEvery(handle, loaded, sum)) {
            return 0;
        }
        if (loaded == 0) {
            return loads;
        }
        bars += loaded;
    }
}

uint32_t openData(benchmark::State& state)
{
    uint32_t handle = 0;
    check(state, QTBOpenFile(benchutil::wide(dataPath()).c_str(), &handle), "QTBOpenFile");
    return handle;
}

// The number of loads a windowed read of the file at path takes; 0 when it fails.
uint32_t readOnce(const std::string& path)
{
    uint32_t handle = 0;
    uint32_t loads = 0;
    if (QTBOpenFile(benchutil::wide(path).c_str(), &handle) == 0) {
        uint32_t bars = 0;
        uint64_t sum = 0;
        loads = readInWindows(handle, bars, sum);
        QTBCloseFile(handle);
    }
    return loads;
}

// The number of loads a windowed read of the data file takes (one read, made once).
uint32_t loadsPerRead()
{
    static const uint32_t loads = readOnce(dataPath());
    return loads;
}

void wholeLoad(benchmark::State& state)
{
    const uint32_t handle = openData(state);
    uint32_t bars = 0;
    if (handle == 0 || !check(state, QTBLoadHistory(handle, 1, 0, 0, &bars), "QTBLoadHistory")) {
        return;
    }
    Figure figure(state);
    for (auto _ : state) {
        uint32_t loaded = 0;
        uint64_t sum = 0;
        if (!check(state, QTBLoadHistory(handle, 1, 0, 0, &loaded), "QTBLoadHistory") ||
            !getEvery(handle, loaded, sum)) {
            state.SkipWithError("the whole load failed");
            break;
        }
        benchmark::DoNotOptimize(sum);
    }
    figure.finish(bars, benchutil::rawReadSeconds(dataPath()));
    QTBCloseFile(handle);
}

void windows(benchmark::State& state)
{
    const uint32_t handle = openData(state);
    if (handle == 0) {
        return;
    }
    uint32_t bars = 0;
    Figure figure(state);
    for (auto _ : state) {
        uint64_t sum = 0;
        if (readInWindows(handle, bars, sum) == 0) {
            state.SkipWithError("a window failed");
            break;
        }
        benchmark::DoNotOptimize(sum);
    }
    figure.finish(bars, benchutil::rawReadSeconds(dataPath()));
    QTBCloseFile(handle);
}

void callsPerWindow(benchmark::State& state)
{
    const uint32_t loads = loadsPerRead();
    const int fd = ::open(dataPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || loads == 0) {
        state.SkipWithError("cannot open the data file");
        return;
    }
    struct flock lock {};
    lock.l_whence = SEEK_SET;
    lock.l_start = 15144;
    lock.l_len = 2800; // about the bytes of a window of 60
    Figure figure(state);
    for (auto _ : state) {
        for (uint32_t i = 0; i < loads; ++i) {
            lock.l_type = F_RDLCK;
            benchmark::DoNotOptimize(::fcntl(fd, F_OFD_SETLK, &lock));
            benchmark::DoNotOptimize(::lseek(fd, 0, SEEK_END));
            lock.l_type = F_UNLCK;
            benchmark::DoNotOptimize(::fcntl(fd, F_OFD_SETLK, &lock));
        }
    }
    figure.finish(0, benchutil::rawReadSeconds(dataPath()));
    ::close(fd);
}

std::string summary(const std::map<std::string, double>& ms)
{
    const auto found = [&](const char* name) {
        const auto at = ms.find(name);
        return at == ms.end() ? 0.0 : at->second;
    };
    const double whole = found(wholeFigure);
    const double windowed = found(windowsFigure);
    const double loads = loadsPerRead();
    if (whole <= 0 || windowed <= 0 || loads <= 0) {
        return "windows against the whole load: a figure is missing\n";
    }
    const double extraUs = (windowed - whole) * 1e3 / loads;
    const double callsUs = found(callsFigure) * 1e3 / loads;
    const double goalUs = callsUs + 0.2;
    char text[512];
    std::snprintf(text, sizeof text,
                  "windows against the whole load: ratio %.2f over %.0f windows; a window costs %.3f us "
                  "beyond the whole load, a lock, an lseek and a release %.3f us; goal at most %.3f us: %s\n",
                  windowed / whole, loads, extraUs, callsUs, goalUs, extraUs <= goalUs ? "met" : "missed");
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--windows-once") == 0) {
        const uint32_t loads = readOnce(argv[2]);
        std::printf("%u\n", loads);
        return loads == 0 ? 1 : 0;
    }
    benchmark::RegisterBenchmark(wholeFigure, wholeLoad)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(windowsFigure, windows)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(callsFigure, callsPerWindow)->UseRealTime()->Unit(benchmark::kMillisecond);
    return benchutil::main(argc, argv, "windows of 60 against one whole load", summary);
}
