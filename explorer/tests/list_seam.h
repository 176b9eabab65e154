// A thin seam between the program and the library for the tests: the test executable defines a
// few of the library's exported functions itself, counts the calls and hands them on to the
// library (the program's calls bind to the executable's definitions first). It can also make a
// call fail on purpose.
#ifndef EXPLORER_TESTS_LIST_SEAM_H
#define EXPLORER_TESTS_LIST_SEAM_H

#include <cstdint>
#include <utility>
#include <vector>

namespace seam {

struct Calls {
    int closes = 0;                                  // QTBCloseFile calls
    int unloads = 0;                                 // QTBUnloadHistory calls
    std::vector<std::pair<uint32_t, uint32_t>> loads; // QTBLoadHistory (skip, maxCount)
    int getRates = 0;                                // QTBGetRates calls
    int setParsingOptions = 0;
    int beginTransaction = 0;

    int failGetRatesAt = -1;            // the QTBGetRates call (0-based) that fails (invalid index)
    bool failSetParsingOptions = false; // QTBSetParsingOptions fails (invalid option)
};

// The calls since the last reset.
Calls& calls();
void reset();

} // namespace seam

#endif
