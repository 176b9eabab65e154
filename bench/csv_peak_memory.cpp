// csv_peak_memory - the peak memory of one QTB2CSV call: converts one history file at period 1
// and prints the process's peak resident size before and after the call, in KiB. bench/run runs
// it on files of 100,000 and 1,000,000 bars: a converter that keeps no bars peaks at the same size
// for both.
//
//     csv_peak_memory HISTORY CSV
#include "qtb.h"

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

std::u16string wide(const char* text)
{
    const std::string narrow(text);
    return std::u16string(narrow.begin(), narrow.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: csv_peak_memory HISTORY CSV\n");
        return 2;
    }
    const std::u16string history = wide(argv[1]);
    const std::u16string csv = wide(argv[2]);
    const long before = peakKiB();
    uint32_t exported = 0;
    const uint32_t code = QTB2CSV(history.c_str(), csv.c_str(), u";", u".", 0, 1, 0, 0, &exported);
    const long after = peakKiB();
    if (code != 0) {
        std::fprintf(stderr, "QTB2CSV returned %u\n", code);
        return 1;
    }
    std::printf("bars %u peak_before_kib %ld peak_after_kib %ld\n", exported, before, after);
    return 0;
}
