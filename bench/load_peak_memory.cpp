// load_peak_memory - the peak memory of one whole load: opens a history file, loads every bar at
// period 1 into the cache and prints the bars, their own size in the cache (44 bytes each), the
// process's peak resident size before and after the load, in KiB, and the load's time. bench/run
// runs it on a file of 10,000,000 bars: a cache that is reserved once for the whole load peaks
// near the bars' own size, one that grows by doubling near twice that.
//
//     load_peak_memory HISTORY
#include "qtb.h"

#include <chrono>
#include <cstdio>
#include <string>

#include <sys/resource.h>

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: load_peak_memory HISTORY\n");
        return 2;
    }
    const std::string narrow(argv[1]);
    const std::u16string history(narrow.begin(), narrow.end());
    uint32_t handle = 0;
    if (const uint32_t code = QTBOpenFile(history.c_str(), &handle); code != 0) {
        std::fprintf(stderr, "QTBOpenFile returned %u\n", code);
        return 1;
    }
    const long before = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    uint32_t loaded = 0;
    const uint32_t code = QTBLoadHistory(handle, 1, 0, 0, &loaded);
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    const long after = peakKiB();
    QTBCloseFile(handle);
    if (code != 0) {
        std::fprintf(stderr, "QTBLoadHistory returned %u\n", code);
        return 1;
    }
    const unsigned long long barsKiB = uint64_t{loaded} * sizeof(QTBRates) / 1024;
    std::printf("bars %u bars_kib %llu peak_before_kib %ld peak_after_kib %ld load_ms %.1f\n", loaded,
                barsKiB, before, after, ms.count());
    return 0;
}
