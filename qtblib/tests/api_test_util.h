// Helpers of the C-interface tests: history fixtures on disk and UTF-16 paths.
#ifndef QTB_API_TEST_UTIL_H
#define QTB_API_TEST_UTIL_H

#include "mkhistory.h"
#include "qtb.h"
#include "tempfiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace apitest {

using testsupport::tempPath;

inline std::u16string utf16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// Writes a history file of count bars (standard separator unless options say otherwise).
inline mkhistory::History writeHistory(const std::string& path, uint32_t count,
                                       mkhistory::Options options = {})
{
    options.count = count;
    return mkhistory::write(options, path);
}

// Opens path through the C interface; fails the test when the open fails.
inline uint32_t openOrFail(const std::string& path)
{
    uint32_t handle = 0;
    const uint32_t result = QTBOpenFile(utf16(path).c_str(), &handle);
    EXPECT_EQ(result, 0u) << path;
    EXPECT_NE(handle, 0u);
    return handle;
}

inline uint64_t bits(double value)
{
    return std::bit_cast<uint64_t>(value);
}

// ---- One bar rewritten beside its readers ----------------------------------------------------

// Commits rates to every bar of barIndices in one transaction; "code/written".
inline std::string commitBars(uint32_t handle, const std::vector<uint32_t>& barIndices, const QTBRates& rates)
{
    uint32_t written = 0;
    uint32_t code = QTBBeginTransaction(handle);
    for (std::size_t i = 0; code == 0 && i < barIndices.size(); ++i)
        code = QTBUpdateRates(handle, barIndices[i], rates);
    if (code == 0)
        code = QTBCommitTransaction(handle, &written);
    return std::to_string(code) + "/" + std::to_string(written);
}

// Commits rates to bar barIndex; "code/written".
inline std::string commitBar(uint32_t handle, uint32_t barIndex, const QTBRates& rates)
{
    return commitBars(handle, {barIndex}, rates);
}

// How a commit of barIndices.size() bars ended ("code/written", commitBars) beside writers of the
// same bars: it wrote them all, or, with writers in other processes, found a bar that one of them
// rewrote after its parse read it, and ended with 10023, writing nothing of that bar's run.
inline bool committedBesideWriters(const std::string& result, std::size_t bars, bool otherProcesses)
{
    return result == "0/" + std::to_string(bars) || (otherProcesses && result.starts_with("10023/"));
}

// Two threads with a handle each that commit sets[0] and sets[1] to the bars of barIndices (one
// transaction each time) over and over, until finish(); every commit must write every bar, unless
// otherProcesses write them too (committedBesideWriters). Each pauses a moment after a commit: the
// library's calls wait for one lock, which a thread that calls again at once would otherwise win
// nearly every time from the readers beside it.
class BarWriters {
public:
    BarWriters(const std::string& path, const std::vector<uint32_t>& barIndices, const QTBRates (&sets)[2],
               bool otherProcesses = false)
    {
        for (int i = 0; i < 2; ++i) {
            threads_.emplace_back([this, path, barIndices, otherProcesses, rates = sets[i]] {
                const uint32_t handle = openOrFail(path);
                while (!stop_) {
                    const std::string result = commitBars(handle, barIndices, rates);
                    EXPECT_TRUE(committedBesideWriters(result, barIndices.size(), otherProcesses)) << result;
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
                QTBCloseFile(handle);
            });
        }
    }
    ~BarWriters() { finish(); }
    void finish()
    {
        stop_ = true;
        for (std::thread& thread : threads_) {
            if (thread.joinable())
                thread.join();
        }
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The CSV line that QTB2CSV writes for bar barIndex of the file at path (through csv), or the
// code of a failure.
inline std::string csvLineOfBar(const std::string& path, const std::string& csv, uint32_t barIndex)
{
    uint32_t exported = 0;
    const uint32_t code =
        QTB2CSV(utf16(path).c_str(), utf16(csv).c_str(), u";", u".", 0, 1, barIndex, 1, &exported);
    if (code != 0)
        return "code " + std::to_string(code);
    std::ifstream in(csv, std::ios::binary);
    std::string header, line;
    std::getline(in, header);
    std::getline(in, line);
    return line;
}

// The first bar from `from` on whose body straddles a page boundary, where a read most often
// meets half of a write.
inline uint32_t barAcrossPage(const mkhistory::History& history, uint32_t from)
{
    while (history.positions[from] % 4096 <= 4096 - mkhistory::bodySize)
        ++from;
    return from;
}

// Several bars of one history file rewritten beside their readers, all with the same two value
// sets (which differ in every byte of a body), and the CSV line of a bar that holds each set.
// Made with mkhistory::Options::precision 17, so that the CSV lines show nearly every bit of a
// price.
struct RewrittenBars {
    mkhistory::History history;
    std::vector<uint32_t> barIndices;
    QTBRates sets[2];
    std::string lines[2];
};

// Commits sets[0], then sets[1], to the bars of bars.barIndices of the file at path, and takes
// each set's CSV line. The file holds sets[1] in every one of them.
inline void prepareRewrittenBars(const std::string& path, RewrittenBars& bars)
{
    ASSERT_FALSE(bars.barIndices.empty());
    const uint32_t handle = openOrFail(path);
    const std::string all = "0/" + std::to_string(bars.barIndices.size());
    for (int i = 0; i < 2; ++i) {
        const double price = std::bit_cast<double>(i == 0 ? 0x3FF5555555555555ull : 0x400AAAAAAAAAAAAAull);
        const uint32_t small = i == 0 ? 0x55u : 0xAAu;
        bars.sets[i] = QTBRates{
            i == 0 ? 0x15555540u : 0x2AAAAA80u, price, price * 1.5, price / 2, price * 1.25, small, small};
        ASSERT_EQ(commitBars(handle, bars.barIndices, bars.sets[i]), all);
        bars.lines[i] = csvLineOfBar(path, path + ".csv", bars.barIndices.front());
    }
    ASSERT_NE(bars.lines[0], bars.lines[1]);
    ASSERT_EQ(QTBCloseFile(handle), 0u);
}

inline void expectSameBar(const QTBRates& actual, const QTBRates& expected)
{
    EXPECT_EQ(actual.time, expected.time);
    EXPECT_EQ(bits(actual.open), bits(expected.open));
    EXPECT_EQ(bits(actual.high), bits(expected.high));
    EXPECT_EQ(bits(actual.low), bits(expected.low));
    EXPECT_EQ(bits(actual.close), bits(expected.close));
    EXPECT_EQ(actual.volume, expected.volume);
    EXPECT_EQ(actual.spread, expected.spread);
}

} // namespace apitest

#endif
