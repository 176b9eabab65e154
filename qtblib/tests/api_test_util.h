// Helpers of the C-interface tests: history fixtures on disk and UTF-16 paths.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "mkhistory.h"
#include "qtb.h"
#include "tests/support/tempfiles.h"

namespace apitest {

using testsupport::tempPath;

inline std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Writes a history file of count bars (standard separator unless options say otherwise).
inline mkhistory::History writeHistory(const std::string& path, uint32_t count,
                                       mkhistory::Options options = {}) {
    options.count = count;
    return mkhistory::write(options, path);
}

// Opens path through the C interface; fails the test when the open fails.
inline uint32_t openOrFail(const std::string& path) {
    uint32_t handle = 0;
    const uint32_t result = QTBOpenFile(utf16(path).c_str(), &handle);
    EXPECT_EQ(result, 0u) << path;
    EXPECT_NE(handle, 0u);
    return handle;
}

inline uint64_t bits(double value) { return std::bit_cast<uint64_t>(value); }

inline void expectSameBar(const QTBRates& actual, const QTBRates& expected) {
    EXPECT_EQ(actual.time, expected.time);
    EXPECT_EQ(bits(actual.open), bits(expected.open));
    EXPECT_EQ(bits(actual.high), bits(expected.high));
    EXPECT_EQ(bits(actual.low), bits(expected.low));
    EXPECT_EQ(bits(actual.close), bits(expected.close));
    EXPECT_EQ(actual.volume, expected.volume);
    EXPECT_EQ(actual.spread, expected.spread);
}

} // namespace apitest
