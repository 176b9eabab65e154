// Tests of mkhistory: the files it builds are what the library's tests and benchmarks rely on.
#include "mkhistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

QTBRates decodeAt(const std::vector<uint8_t>& bytes, uint64_t position)
{
    QTBRates rates;
    std::memcpy(&rates, bytes.data() + position, 36);
    rates.volume = bytes[position + 36];
    rates.spread = bytes[position + 37];
    return rates;
}

} // namespace

TEST(mkhistory, writes_the_header_fields_where_they_belong)
{
    mkhistory::Options o;
    o.symbol = "GBPJPY";
    o.precision = 3;
    o.count = 10;
    const mkhistory::History h = mkhistory::build(o);
    // Reads four bytes at the given offset as a little-endian 32-bit value.
    const auto u32 = [&](std::size_t at) {
        return static_cast<uint32_t>(h.bytes[at] | h.bytes[at + 1] << 8 | h.bytes[at + 2] << 16 |
                                     h.bytes[at + 3] << 24);
    };
    EXPECT_EQ(u32(0), 501u);
    EXPECT_EQ(u32(15237), 3u);
    const char marker[] = "History";
    // The eight units cover the seven letters and the terminating null. Each unit is two bytes
    // with the character low and a zero byte high.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(h.bytes[132 + 2 * i], static_cast<uint8_t>(marker[i]));
        EXPECT_EQ(h.bytes[133 + 2 * i], 0);
    }
    EXPECT_EQ(h.bytes[164], 'G');
    EXPECT_EQ(h.bytes[164 + 2 * 6], 0); // the zero unit after six units
    EXPECT_EQ(h.positions.front(), 15241u + 4);
}

TEST(mkhistory, prices_walk_plausibly_one_minute_apart)
{
    mkhistory::Options o;
    o.count = 20000;
    const mkhistory::History h = mkhistory::build(o);
    ASSERT_EQ(h.bars.size(), 20000u);
    for (std::size_t i = 0; i < h.bars.size(); ++i) {
        const QTBRates& r = h.bars[i];
        const double open = r.open, high = r.high, low = r.low, close = r.close;
        ASSERT_GE(high, std::max(open, close)) << i;
        ASSERT_GE(std::min(open, close), low) << i;
        ASSERT_GT(low, 0) << i;
        // Bars are one minute apart, so bar i is stamped 60 * i seconds after startTime.
        ASSERT_EQ(r.time, o.startTime + 60 * i);
        ASSERT_LE(r.volume, 255u);
        ASSERT_LE(r.spread, 255u);
    }
}

TEST(mkhistory, the_same_seed_gives_the_same_bytes)
{
    mkhistory::Options o;
    o.count = 500;
    o.junkBetween = 10;
    o.corruptCount = 20;
    o.seed = 42;
    // Building twice from one seed must give identical bytes, including the junk and the
    // corruption.
    EXPECT_EQ(mkhistory::build(o).bytes, mkhistory::build(o).bytes);
    mkhistory::Options other = o;
    other.seed = 43;
    EXPECT_NE(mkhistory::build(o).bytes, mkhistory::build(other).bytes);
}

TEST(mkhistory, junk_holds_no_separator_byte_and_bars_lie_where_reported)
{
    mkhistory::Options o;
    o.count = 300;
    o.separator = mkhistory::SeparatorKind::custom;
    o.customSeparator = {0x00, 0x7F};
    o.junkBefore = 100;
    o.junkBetween = 20;
    const mkhistory::History h = mkhistory::build(o);
    ASSERT_EQ(h.positions.size(), 300u);
    for (std::size_t i = 0; i < h.positions.size(); ++i) {
        const uint64_t at = h.positions[i];
        EXPECT_EQ(h.bytes[at - 2], 0x00);
        EXPECT_EQ(h.bytes[at - 1], 0x7F);
        const QTBRates decoded = decodeAt(h.bytes, at);
        EXPECT_EQ(std::memcmp(&h.bars[i], &decoded, sizeof(QTBRates)), 0);
        // Junk runs from the end of this record to the two separator bytes before the next one.
        // For the last record it runs to the end of the file.
        const uint64_t junkEnd = i + 1 < h.positions.size() ? h.positions[i + 1] - 2 : h.bytes.size();
        for (uint64_t k = at + 38; k < junkEnd; ++k) {
            ASSERT_NE(h.bytes[k], 0x00);
            ASSERT_NE(h.bytes[k], 0x7F);
        }
    }
    // The bytes before the first separator take no part in a match either.
    for (std::size_t k = 15144; k < h.positions[0] - 2; ++k) {
        ASSERT_TRUE((h.bytes[k] != 0x00 && h.bytes[k] != 0x7F) || (k >= 15237 && k < 15241)) << k;
    }
}

TEST(mkhistory, corrupt_records_and_a_cut_tail)
{
    mkhistory::Options o;
    o.count = 10;
    o.corrupt = {{0, mkhistory::Corruption::timeNotAfterPrevious},
                 {3, mkhistory::Corruption::unalignedTime},
                 {5, mkhistory::Corruption::highBelowLow},
                 {7, mkhistory::Corruption::timeNotAfterPrevious}};
    o.cutTail = 20;
    const mkhistory::History h = mkhistory::build(o);
    // Cutting 20 bytes leaves only 18 of the last 38-byte record, so nine bars remain. The
    // expected size is 15241 + 420 - 20 = 15641.
    ASSERT_EQ(h.bars.size(), 9u); // the last body is cut
    EXPECT_EQ(h.bytes.size(), 15241u + 10 * 42 - 20);
    EXPECT_NE(h.bars[0].time % 60, 0u); // no record before it: made unaligned instead
    EXPECT_EQ(h.bars[3].time % 60, 7u);
    // The unary plus turns each field into a temporary value before the macro takes it by
    // reference.
    EXPECT_LT(+h.bars[5].high, +h.bars[5].low);
    EXPECT_EQ(h.bars[7].time, h.bars[6].time);
    // All four requested corruptions are flagged, including the one that was swapped for an
    // unaligned time.
    EXPECT_EQ(std::count(h.corrupt.begin(), h.corrupt.end(), true), 4);
}

TEST(mkhistory, without_a_separator_the_precision_lies_over_the_third_bar)
{
    mkhistory::Options o;
    o.count = 5;
    o.separator = mkhistory::SeparatorKind::none;
    const mkhistory::History h = mkhistory::build(o);
    // With no separator the records lie back to back, 38 bytes apart. The third record, at 15220
    // to 15257, covers the precision field at 15237.
    EXPECT_EQ(h.positions, (std::vector<uint64_t>{15144, 15182, 15220, 15258, 15296}));
    EXPECT_EQ(h.bytes[15237], 5);
    const QTBRates third = decodeAt(h.bytes, 15220);
    // The third bar's bytes still decode to bars[2], so the bar and the precision field agree on
    // the shared bytes.
    EXPECT_EQ(std::memcmp(&h.bars[2], &third, sizeof(QTBRates)), 0);
}

TEST(mkhistory, parses_dates)
{
    EXPECT_EQ(mkhistory::parseTime("1970-01-01"), 0u);
    // Dates are read as seconds since the epoch. The time 10:30 adds 37800 seconds, and
    // 2106-02-07T06:28:15 is the largest 32-bit value.
    EXPECT_EQ(mkhistory::parseTime("2023-01-01"), 1672531200u);
    EXPECT_EQ(mkhistory::parseTime("2023-01-01T10:30"), 1672531200u + 37800);
    EXPECT_EQ(mkhistory::parseTime("2024-02-29 23:59:59"), 1709251199u);
    EXPECT_EQ(mkhistory::parseTime("2106-02-07T06:28:15"), 0xFFFFFFFFu);
    // Each entry is rejected: a one-digit month, month 13, a date before the epoch, one second
    // beyond 32 bits, a wrong separator, an hour without minutes, and a word.
    for (const char* bad : {"2023-1-01", "2023-13-01", "1969-12-31", "2106-02-07T06:28:16",
                            "2023-01-01X10:00", "2023-01-01T10", "yesterday"}) {
        EXPECT_THROW(mkhistory::parseTime(bad), std::invalid_argument) << bad;
    }
}
