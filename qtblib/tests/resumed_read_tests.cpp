// A read that stops inside a bar, cut by the end of a file that another program is still
// appending to, or held up by a lock that another process keeps past the wait: once the file
// holds the whole bar again, or the lock is gone, the next call that goes on from the handle's
// reading (a window load, a commit, an export of the parsed file) reads the bar at its own place,
// exactly as a fresh handle on the file does, and a commit writes its body exactly there.
#include "fault_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>

using namespace apitest;
using namespace faulttest;

namespace {

uint32_t openWith(const std::string& path, const QTBParsingOptions& options)
{
    const uint32_t handle = openOrFail(path);
    EXPECT_EQ(QTBSetParsingOptions(handle, options), 0u);
    return handle;
}

// What one load from the cursor on, to the end of the file, gave.
struct Load {
    uint32_t code = 0;
    std::vector<QTBRates> bars;
};

Load loadRest(uint32_t handle, uint32_t period, uint32_t skip)
{
    Load load;
    uint32_t count = 0;
    load.code = QTBLoadHistory(handle, period, skip, 0, &count);
    load.bars = cachedBars(handle);
    return load;
}

// The same load on a handle opened for it.
Load freshLoad(const std::string& path, const QTBParsingOptions& options, uint32_t period, uint32_t skip)
{
    const uint32_t handle = openWith(path, options);
    const Load load = loadRest(handle, period, skip);
    QTBCloseFile(handle);
    return load;
}

// A load that goes on from handle's cursor gives what a fresh handle's gives, and some bars.
void expectAsFresh(uint32_t handle, const std::string& path, const QTBParsingOptions& options,
                   uint32_t period, uint32_t skip)
{
    SCOPED_TRACE("period " + std::to_string(period) + " from bar " + std::to_string(skip));
    const Load resumed = loadRest(handle, period, skip);
    const Load fresh = freshLoad(path, options, period, skip);
    EXPECT_EQ(fresh.code, 0u);
    EXPECT_FALSE(fresh.bars.empty());
    EXPECT_EQ(resumed.code, fresh.code);
    EXPECT_TRUE(sameBars(resumed.bars, fresh.bars))
        << resumed.bars.size() << " bars, a fresh handle reads " << fresh.bars.size();
}

// The file's bytes with the bodies of bars barIndices replaced by that of rates.
std::vector<uint8_t> withBodies(std::vector<uint8_t> bytes, const mkhistory::History& history,
                                const std::vector<uint32_t>& barIndices, const QTBRates& rates)
{
    const std::vector<uint8_t> body = mkhistory::body(rates);
    for (const uint32_t barIndex : barIndices) {
        std::copy(body.begin(), body.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(history.positions[barIndex]));
    }
    return bytes;
}

// ---- Cut by the end of a file that is still being written ---------------------------------------

struct UnfinishedBar {
    std::string name;
    mkhistory::SeparatorKind separator;
    int cut; // where the file ends for a while, from the first byte of bar 200's body
    bool fastParse;
};

void PrintTo(const UnfinishedBar& c, std::ostream* os)
{
    *os << c.name;
}

// Each kind of separator, cut inside the separator (but none), 1 and 37 bytes into the body,
// with FastParse off and on.
std::vector<UnfinishedBar> unfinishedBars()
{
    const struct {
        const char* name;
        mkhistory::SeparatorKind kind;
    } separators[] = {{"standard", mkhistory::SeparatorKind::standard},
                      {"none", mkhistory::SeparatorKind::none},
                      {"custom", mkhistory::SeparatorKind::custom}};
    const struct {
        const char* name;
        int cut;
    } cuts[] = {{"inside_the_separator", -1}, {"1_byte_into_the_body", 1}, {"37_bytes_into_the_body", 37}};
    std::vector<UnfinishedBar> bars;
    for (const auto& separator : separators) {
        for (const auto& cut : cuts) {
            for (const bool fastParse : {false, true}) {
                if (separator.kind != mkhistory::SeparatorKind::none || cut.cut > 0) {
                    bars.push_back({std::string(separator.name) + "_" + cut.name + (fastParse ? "_fast" : ""),
                                    separator.kind, cut.cut, fastParse});
                }
            }
        }
    }
    return bars;
}

class resumed_after_a_cut : public testing::TestWithParam<UnfinishedBar> {};

TEST_P(resumed_after_a_cut, the_cut_bar_is_read_and_written_at_its_own_place_once_the_file_is_finished)
{
    const UnfinishedBar& c = GetParam();
    mkhistory::Options file;
    file.count = 203;
    file.separator = c.separator;
    file.customSeparator = {0xC3, 0x5A, 0x7E};
    const mkhistory::History whole = mkhistory::build(file);
    const QTBParsingOptions options = mkhistory::parsingOptions(whole, c.fastParse);
    const auto cut = static_cast<std::ptrdiff_t>(whole.positions[200]) + c.cut;
    const std::vector<uint8_t> unfinished(whole.bytes.begin(), whole.bytes.begin() + cut);
    const std::string path = tempPath("history.qtb");
    mkhistory::writeFile(path, unfinished);

    // Handles whose reading stops inside bar 200: loads at periods 1 and 5, one that an export goes
    // on from, one that commits go on from.
    const uint32_t periods[] = {1, 5};
    uint32_t loaders[2], loaded[2];
    for (int i = 0; i < 2; ++i) {
        loaders[i] = openWith(path, options);
        const Load load = loadRest(loaders[i], periods[i], 0);
        EXPECT_EQ(load.code, QTB_ERROR_END_OF_FILE);
        loaded[i] = static_cast<uint32_t>(load.bars.size());
    }
    EXPECT_EQ(loaded[0], 200u);
    const uint32_t exporter = openWith(path, options);
    const uint32_t committer = openWith(path, options);
    for (const uint32_t handle : {exporter, committer}) {
        EXPECT_EQ(loadRest(handle, 1, 0).code, QTB_ERROR_END_OF_FILE);
    }
    QTBRates changed = whole.bars[200];
    changed.close += 0.5;
    // While the bar is still cut, a commit past it fails there as a fresh handle's does.
    EXPECT_EQ(commitBar(committer, 201, changed), "10009/0");
    EXPECT_EQ(readBytes(path), unfinished);

    // The writer finishes bar 200 and appends bars 201 and 202.
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(whole.bytes.data()) + cut,
                  static_cast<std::streamsize>(whole.bytes.size()) - cut);
    }
    ASSERT_EQ(readBytes(path), whole.bytes);

    for (int i = 0; i < 2; ++i) {
        expectAsFresh(loaders[i], path, options, periods[i], loaded[i]);
    }

    const auto exportRest = [&](uint32_t handle, const std::string& csv) {
        uint32_t exported = 0;
        EXPECT_EQ(QTBExportCSV(handle, utf16(csv).c_str(), u";", u".", 0, 1, 200, 0, &exported), 0u);
        EXPECT_EQ(exported, 3u);
        return readText(csv);
    };
    const uint32_t fresh = openWith(path, options);
    EXPECT_EQ(exportRest(exporter, tempPath("resumed.csv")), exportRest(fresh, tempPath("fresh.csv")));
    QTBCloseFile(fresh);

    EXPECT_EQ(commitBar(committer, 200, changed), "0/1");
    EXPECT_EQ(readBytes(path), withBodies(whole.bytes, whole, {200}, changed));

    for (const uint32_t handle : {loaders[0], loaders[1], exporter, committer}) {
        EXPECT_EQ(QTBCloseFile(handle), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(cuts, resumed_after_a_cut, testing::ValuesIn(unfinishedBars()),
                         [](const testing::TestParamInfo<UnfinishedBar>& info) { return info.param.name; });

// ---- Held up by a lock past the wait -------------------------------------------------------------

TEST(resumed_after_a_lock,
     a_bar_held_up_past_the_wait_is_read_and_written_at_its_own_place_once_the_lock_is_gone)
{
    // A whole load's first read takes the 64 KiB from the start of the bar area on. Junk before
    // the first bar moves the bars until bar k's body lies across that read's edge; another
    // process keeps a write lock over the body's part past the edge. Junk between bars sends the
    // reading through the separator search, which finds bar k's separator inside the first read;
    // the body's own read, from its first byte, then meets the lock.
    constexpr uint64_t edge = mkhistory::barAreaOffset + 64 * 1024;
    constexpr uint64_t separator = 4;
    mkhistory::Options file;
    file.count = 3000;
    file.junkBetween = 40;
    uint32_t k = 0;
    for (file.junkBefore = 0; k == 0 && file.junkBefore < 1000; ++file.junkBefore) {
        const mkhistory::History history = mkhistory::build(file);
        const auto& at = history.positions;
        k = static_cast<uint32_t>(std::upper_bound(at.begin(), at.end(), edge - mkhistory::bodySize) -
                                  at.begin());
        const uint64_t previousEnd = at[k - 1] + mkhistory::bodySize;
        // Junk before bar k; the reader's first look after bar k - 1 (a separator and a body long)
        // and the search's look at bar k's separator (8 bytes) lie inside the first read.
        const bool wanted = at[k] - separator > previousEnd &&
                            previousEnd + separator + mkhistory::bodySize <= edge &&
                            at[k] + separator <= edge;
        k = wanted ? k : 0;
    }
    ASSERT_NE(k, 0u);
    --file.junkBefore;
    for (const bool fastParse : {false, true}) {
        SCOPED_TRACE(fastParse ? "FastParse" : "byte search");
        const std::string path = tempPath("history.qtb");
        const mkhistory::History history = writeHistory(path, file.count, file);
        const QTBParsingOptions options = mkhistory::parsingOptions(history, fastParse);

        const uint32_t periods[] = {1, 5};
        uint32_t handles[2], loaded[2];
        {
            OtherProcessLock writer(path, F_WRLCK, edge, history.positions[k] + mkhistory::bodySize - edge);
            ASSERT_TRUE(writer.held());
            for (int i = 0; i < 2; ++i) {
                handles[i] = openWith(path, options);
                const Load load = loadRest(handles[i], periods[i], 0);
                EXPECT_EQ(load.code, QTB_ERROR_READ);
                loaded[i] = static_cast<uint32_t>(load.bars.size());
            }
            EXPECT_EQ(loaded[0], k);
        }

        // A commit goes on from the load at period 1, then a load from the commit's end; the load
        // at period 5 goes on from where it stopped.
        QTBRates changed = history.bars[k + 1];
        changed.close = 7.0;
        EXPECT_EQ(commitBars(handles[0], {k, k + 1}, changed), "0/2");
        EXPECT_EQ(readBytes(path), withBodies(history.bytes, history, {k, k + 1}, changed));
        expectAsFresh(handles[0], path, options, 1, k + 2);
        expectAsFresh(handles[1], path, options, 5, loaded[1]);
        for (const uint32_t handle : handles) {
            EXPECT_EQ(QTBCloseFile(handle), 0u);
        }
    }
}

// ---- Cut behind the cursor -----------------------------------------------------------------------

TEST(resumed_after_a_cut_behind_the_cursor,
     a_read_that_would_go_on_past_the_new_end_reads_as_a_fresh_handle_does)
{
    // Every bar was read, then another writer cuts the file inside its last bar or after a whole
    // bar: the next read from the cursor ends as a fresh handle's read of the cut file ends, and
    // so does a commit.
    const std::string path = tempPath("history.qtb");
    const mkhistory::History whole = writeHistory(path, 10);
    const QTBParsingOptions options = mkhistory::parsingOptions(whole);
    const struct {
        const char* name;
        uint64_t size;
        uint32_t code;
    } cuts[] = {{"inside the last bar", whole.positions[9] + 10, QTB_ERROR_END_OF_FILE},
                {"after bar 7", whole.positions[7] + mkhistory::bodySize, QTB_SUCCESS}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.name);
        mkhistory::writeFile(path, whole.bytes);
        const uint32_t periods[] = {1, 5};
        uint32_t handles[2], loaded[2];
        for (int i = 0; i < 2; ++i) {
            handles[i] = openWith(path, options);
            loaded[i] = static_cast<uint32_t>(loadRest(handles[i], periods[i], 0).bars.size());
        }
        const uint32_t committer = openWith(path, options);
        EXPECT_EQ(loadRest(committer, 1, 0).code, 0u);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut.size)), 0);

        for (int i = 0; i < 2; ++i) {
            const Load resumed = loadRest(handles[i], periods[i], loaded[i]);
            const Load fresh = freshLoad(path, options, periods[i], loaded[i]);
            EXPECT_EQ(fresh.code, cut.code) << "period " << periods[i];
            EXPECT_EQ(resumed.code, fresh.code) << "period " << periods[i];
            EXPECT_TRUE(sameBars(resumed.bars, fresh.bars)) << "period " << periods[i];
            EXPECT_EQ(QTBCloseFile(handles[i]), 0u);
        }
        const std::vector<uint8_t> before = readBytes(path);
        EXPECT_EQ(commitBar(committer, 10, whole.bars[9]), cut.code == QTB_SUCCESS ? "10023/0" : "10009/0");
        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(QTBCloseFile(committer), 0u);
    }
}

} // namespace
