// engine_test_util.h - helpers of the engine tests: temp paths, fixture files, bar comparisons.
#ifndef QTB_ENGINE_TEST_UTIL_H
#define QTB_ENGINE_TEST_UTIL_H

#include "common.h"
#include "mkhistory.h"
#include "qtbfile.h"
#include "tempfiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace enginetest {

// The tests reach into the library's internals; a test file's `using namespace enginetest`
// brings them along.
using namespace qtb;

// A path in the running test's folder with nothing there (the folder goes when the program ends).
inline std::string tempPath(const std::string& name = "file.qtb")
{
    return testsupport::tempPath(name);
}

// Writes bytes to a unique temp file and returns its path.
inline std::string writeTemp(const std::vector<uint8_t>& bytes, const std::string& name = "file.qtb")
{
    const std::string path = tempPath(name);
    mkhistory::writeFile(path, bytes);
    return path;
}

// Checks that running `body` throws a QTBError with `code`.
#define EXPECT_QTB_ERROR(expectedCode, statement)                                                            \
  do {                                                                                                       \
    try {                                                                                                    \
      statement;                                                                                             \
      ADD_FAILURE() << "no QTBError " << (expectedCode) << " from " #statement;                              \
    } catch (const QTBError& error) {                                                                        \
      EXPECT_EQ(error.code(), static_cast<uint32_t>(expectedCode)) << #statement;                            \
      EXPECT_EQ(std::string(error.what()), "QTB Error (" + std::to_string(expectedCode) + ")");              \
    }                                                                                                        \
  } while (0)

inline QTBRates bar(uint32_t time, double open, double high, double low, double close, uint32_t volume = 1,
                    uint32_t spread = 0)
{
    QTBRates rates;
    rates.time = time;
    rates.open = open;
    rates.high = high;
    rates.low = low;
    rates.close = close;
    rates.volume = volume;
    rates.spread = spread;
    return rates;
}

// Bit-exact comparison (NaN payloads included).
inline bool sameBits(const QTBRates& a, const QTBRates& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline ::testing::AssertionResult sameBars(const std::vector<QTBRates>& actual,
                                           const std::vector<QTBRates>& expected)
{
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << "got " << actual.size() << " bars, expected " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (!sameBits(actual[i], expected[i])) {
            return ::testing::AssertionFailure()
                   << "bar " << i << " differs: time " << actual[i].time << " vs " << expected[i].time
                   << ", close " << actual[i].close << " vs " << expected[i].close;
        }
    }
    return ::testing::AssertionSuccess();
}

// Collects every bar a parse delivers.
struct Collector {
    std::vector<QTBRates> bars;
    std::vector<uint64_t> positions;
    void operator()(const QTBRates& bar, const QTBRates&, const QTBRates&, const QTBRates&, uint64_t position,
                    bool&)
    {
        bars.push_back(bar);
        positions.push_back(position);
    }
};

inline QTBParsingOptions options(uint32_t separator, bool fastParse = false, bool halt = false,
                                 bool ignore = false)
{
    QTBParsingOptions o{};
    o.separator = separator;
    o.fastParse = fastParse;
    o.haltOnCorruptedRates = halt;
    o.ignoreCorruptedRates = ignore;
    return o;
}

} // namespace enginetest

#endif
