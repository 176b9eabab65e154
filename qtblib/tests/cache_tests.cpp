// Tests of the history cache.
#include "engine_test_util.h"

using namespace enginetest;

namespace {

// Each test gets its own fixture: 200 bars built by mkhistory, written to a temp file and opened
// as a QTBFile. The tests compare what loadHistory leaves in the cache with `history.bars`, the
// bars the bytes were built from.
class cache : public testing::Test {
protected:
    // SetUp runs before every TEST_F, so each test starts with nothing cached and the stream
    // cursor at the start of the bar area.
    void SetUp() override
    {
        mkhistory::Options o;
        o.count = 200;
        history = mkhistory::build(o);
        path = writeTemp(history.bytes);
        file = std::make_unique<QTBFile>(path);
    }
    // Reads the cache back through getRates, one index at a time up to historyLength. It therefore
    // copies only the window that the last load left, not the file.
    std::vector<QTBRates> cached() const
    {
        std::vector<QTBRates> bars;
        for (uint32_t i = 0; i < file->historyLength(); ++i) {
            bars.push_back(file->getRates(i));
        }
        return bars;
    }
    // Returns the expected bars `history.bars[from, from + count)`. The caller must keep `from +
    // count` within the 200 bars, because the iterators are not clamped.
    std::vector<QTBRates> slice(std::size_t from, std::size_t count) const
    {
        return {history.bars.begin() + static_cast<std::ptrdiff_t>(from),
                history.bars.begin() + static_cast<std::ptrdiff_t>(from + count)};
    }
    mkhistory::History history;
    std::string path;
    std::unique_ptr<QTBFile> file;
};

} // namespace

// With maxCount 0 the load runs to the end of the file. Skipping 50 of 200 bars leaves 150, and
// the cache then holds source bars 50 to 199.
TEST_F(cache, a_load_without_limit_caches_every_bar_from_skip)
{
    EXPECT_EQ(file->loadHistory(1, 50, 0), 150u);
    EXPECT_TRUE(file->isLoaded());
    EXPECT_EQ(file->period(), 1u);
    EXPECT_TRUE(sameBars(cached(), slice(50, 150)));
}

// A skip of 1000 passes all 200 bars, so the load delivers nothing. The file still counts as
// loaded at period 5, and index 0 of the empty cache is refused.
TEST_F(cache, a_load_past_the_last_bar_is_loaded_and_empty)
{
    EXPECT_EQ(file->loadHistory(5, 1000, 10), 0u);
    EXPECT_TRUE(file->isLoaded());
    EXPECT_EQ(file->historyLength(), 0u);
    EXPECT_EQ(file->period(), 5u);
    EXPECT_QTB_ERROR(QTB_ERROR_INVALID_INDEX, file->getRates(0));
}

TEST_F(cache, unload_empties_and_keeps_the_cursor)
{
    EXPECT_EQ(file->loadHistory(1, 0, 60), 60u);
    // Captured before the unload, to show that unloading drops the bars and the period but does
    // not rewind the stream.
    const uint64_t position = file->streamPosition();
    file->unloadHistory();
    EXPECT_FALSE(file->isLoaded());
    EXPECT_EQ(file->period(), 0u);
    EXPECT_EQ(file->historyLength(), 0u);
    EXPECT_EQ(file->streamPosition(), position);
    EXPECT_EQ(file->loadHistory(1, 60, 60), 60u); // goes on from the cursor
    EXPECT_TRUE(sameBars(cached(), slice(60, 60)));
}

// The first load caches bars 0 to 99. The second, with skip 100 and maxCount 3, must leave only
// bars 100 to 102 rather than add them to the first window.
TEST_F(cache, a_second_load_replaces_the_first)
{
    file->loadHistory(1, 0, 100);
    file->loadHistory(1, 100, 3);
    EXPECT_TRUE(sameBars(cached(), slice(100, 3)));
}

TEST_F(cache, get_rates_checks_the_index_against_the_length)
{
    file->loadHistory(1, 0, 10);
    EXPECT_TRUE(sameBits(file->getRates(9), history.bars[9]));
    // With 10 cached bars the valid indexes are 0 to 9, so 10 is the first refused. The largest
    // uint32_t must be refused as well.
    EXPECT_QTB_ERROR(QTB_ERROR_INVALID_INDEX, file->getRates(10));
    EXPECT_QTB_ERROR(QTB_ERROR_INVALID_INDEX, file->getRates(0xFFFFFFFFu));
}

// Each case is {start, count, visited} against a 3-bar cache. A count of 0 means "to the end", so
// {1, 0, 2} visits bars 1 and 2. A count past the end is cut short, so {0, 5, 3} visits three
// bars. A start at or past the length, such as 3 or 7, visits none.
TEST_F(cache, for_each_cached_rate_visits_a_range)
{
    file->loadHistory(1, 0, 3);
    const struct {
        uint32_t start, count, visited;
    } cases[] = {{0, 5, 3}, {1, 0, 2}, {2, 1, 1}, {3, 0, 0}, {7, 1, 0}, {0, 0, 3}};
    for (const auto& c : cases) {
        std::vector<const QTBRates*> seen;
        EXPECT_EQ(file->forEachCachedRate([&](const QTBRates& r) { seen.push_back(&r); }, c.start, c.count),
                  c.visited);
        ASSERT_EQ(seen.size(), c.visited);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            // The bar at `seen[i]` must be source bar `start + i`, so the walk keeps file order
            // from the start index.
            EXPECT_TRUE(sameBits(*seen[i], history.bars[c.start + i]));
        }
    }
}

// The callback throws on its fourth call. The QTBError must leave forEachCachedRate unchanged, and
// no fifth call may follow.
TEST_F(cache, a_failing_callback_ends_the_walk)
{
    file->loadHistory(1, 0, 10);
    uint32_t calls = 0;
    EXPECT_QTB_ERROR(QTB_ERROR_WRITE, file->forEachCachedRate(
                                          [&](const QTBRates&) {
                                              if (++calls == 4) {
                                                  throw QTBError(QTB_ERROR_WRITE);
                                              }
                                          },
                                          0, 0));
    EXPECT_EQ(calls, 4u);
}

// Record 30 has a high below its low, and the parsing options make the load throw
// QTB_ERROR_CORRUPT_RATES. The bars closed before the corrupt record stay cached, and the period
// stays recorded as 2.
TEST(cache_failure, a_failed_load_keeps_what_it_appended)
{
    mkhistory::Options o;
    o.count = 40;
    o.corrupt = {{30, mkhistory::Corruption::highBelowLow}};
    const mkhistory::History history = mkhistory::build(o);
    QTBFile file(writeTemp(history.bytes));
    file.setParsingOptions(options(QTB_SEPARATOR_STANDARD, false, true, false));
    EXPECT_QTB_ERROR(QTB_ERROR_CORRUPT_RATES, file.loadHistory(2, 0, 0));
    EXPECT_TRUE(file.isLoaded());
    EXPECT_EQ(file.period(), 2u);
    EXPECT_EQ(file.historyLength(), 14u); // records 2, 4, ... 28 each closed a two-minute bar
}

// Two rounds on one QTBFile. The second round shows that the memory kept from the first still
// yields every bar. Skip 59990 with maxCount 60 reaches only the last 10 bars, and the tenth is
// the file's final bar.
TEST(cache_memory, loads_larger_than_a_huge_page_keep_every_bar)
{
    // 60,000 bars take 2.6 MB: the cache then lives in large blocks, reused by the next loads.
    mkhistory::Options o;
    o.count = 60000;
    const mkhistory::History history = mkhistory::build(o);
    QTBFile file(writeTemp(history.bytes));
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(file.loadHistory(1, 0, 0), 60000u);
        std::vector<QTBRates> bars;
        file.forEachCachedRate([&](const QTBRates& bar) { bars.push_back(bar); }, 0, 0);
        EXPECT_TRUE(sameBars(bars, history.bars));
        ASSERT_EQ(file.loadHistory(1, 59990, 60), 10u);
        EXPECT_TRUE(sameBits(file.getRates(9), history.bars.back()));
        file.unloadHistory();
    }
}

// Every case bounds the capacity between the bars delivered and the `room` column. For example,
// "from a skip" delivers 20000 − 15000 = 5000 bars, with room 20002 − 15000 = 5002. In "resuming
// after a window" the load starts at the cursor that the 5000-bar window left.
TEST(cache_memory, a_load_reserves_once_for_the_bars_the_rest_of_the_file_can_hold)
{
    // 20,000 one-minute bars: the bytes from the bar area's start hold at most 20,002 records.
    mkhistory::Options o;
    o.count = 20000;
    const std::string path = writeTemp(mkhistory::build(o).bytes);
    const struct {
        const char* name;
        uint32_t window; // loaded first at period 1 (0: none), so that the load resumes after it
        uint32_t period, skip, maxCount;
        uint32_t delivered;
        std::size_t room; // the capacity at most (at least `delivered`)
    } cases[] = {
        {"whole file", 0, 1, 0, 0, 20000, 20002},
        {"from a skip", 0, 1, 15000, 0, 5000, 5002},
        {"a large window", 0, 1, 0, 10000, 10000, 10000},
        {"resuming after a window", 5000, 1, 5000, 0, 15000, 15000},
        {"period 5", 0, 5, 0, 0, 3999, 4001},
        {"period 5 from a skip", 0, 5, 3000, 0, 999, 1001},
    };
    for (const auto& c : cases) {
        QTBFile file(path);
        if (c.window != 0) {
            file.loadHistory(1, 0, c.window);
        }
        // Skip counts bars of the requested period. Period 5 yields 3999 bars over the whole file,
        // so a skip of 3000 leaves 999.
        EXPECT_EQ(file.loadHistory(c.period, c.skip, c.maxCount), c.delivered) << c.name;
        EXPECT_GE(file.historyCapacity(), c.delivered) << c.name;
        EXPECT_LE(file.historyCapacity(), c.room) << c.name;
    }

    // The memory stays for the next loads.
    QTBFile file(path);
    file.loadHistory(1, 0, 0);
    const std::size_t room = file.historyCapacity();
    EXPECT_EQ(file.loadHistory(1, 100, 60), 60u);
    file.unloadHistory();
    EXPECT_EQ(file.historyCapacity(), room);
}

TEST(cache_memory, more_bars_than_estimated_grow_the_cache_once_to_what_the_file_can_hold)
{
    // Bars an hour apart: at period 60 every record finishes a bar, sixty times the estimate of
    // one bar per 60 records. The cache grows once, to the 3,000 records the rest of the file can
    // hold, where doubling would reach 3,264.
    std::vector<uint8_t> bytes = mkhistory::header("EURUSD", 5);
    const std::vector<uint8_t> separator(std::begin(mkhistory::standardSeparator),
                                         std::end(mkhistory::standardSeparator));
    std::vector<QTBRates> hourly;
    for (uint32_t i = 0; i < 3000; ++i) {
        hourly.push_back(bar(1672531200 + 3600 * i, 1.0, 1.5, 0.5, 1.25));
        mkhistory::appendBar(bytes, separator, hourly.back());
    }
    QTBFile file(writeTemp(bytes));
    // 3000 hourly records close 2999 bars at period 60.
    ASSERT_EQ(file.loadHistory(60, 0, 0), 2999u);
    // The single growth is capped at the 3000 records that the file holds.
    EXPECT_LE(file.historyCapacity(), 3000u);
    std::vector<QTBRates> bars;
    file.forEachCachedRate([&](const QTBRates& bar) { bars.push_back(bar); }, 0, 0);
    hourly.pop_back(); // still open at the end of the file
    EXPECT_TRUE(sameBars(bars, hourly));
}
