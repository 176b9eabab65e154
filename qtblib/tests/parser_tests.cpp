// Tests of the bar parser: separators, junk, cut files, validation, aggregation, skip, maxCount,
// stop and the resumable cursor.
#include "engine_test_util.h"

#include <cmath>
#include <limits>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

using namespace enginetest;

namespace {

constexpr uint32_t t0 = 1672531200; // 2023-01-01 00:00 UTC
// fileOf and most hand-built files put these four bytes before each body, and separatorBytes()
// returns them under the standard kind.
const std::vector<uint8_t> standard = {0x84, 0x88, 0x18, 0x01};
const double qnan = std::numeric_limits<double>::quiet_NaN();

// A file of the given bars with the standard separator, right after the header.
std::string fileOf(const std::vector<QTBRates>& bars, const std::vector<uint8_t>& tail = {})
{
    // The positions the tests expect show that this header is 15241 bytes long. The first body
    // fileOf writes lies at 15245, after the 4-byte separator, and each further record adds 42
    // bytes: a 38-byte body and its separator.
    std::vector<uint8_t> bytes = mkhistory::header("TEST", 5);
    for (const QTBRates& rates : bars) {
        mkhistory::appendBar(bytes, standard, rates);
    }
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return writeTemp(bytes);
}

QTBRates minute(uint32_t i, double price = 1.0)
{
    // Each minute bar keeps high above low and a time aligned to the minute, so it passes
    // validation, and ascending i gives ascending times. The volume 1+i and spread i%7 let sums
    // and maxima be told apart.
    return bar(t0 + 60 * i, price, price + 0.5, price - 0.5, price + 0.25, 1 + i, i % 7);
}

std::vector<QTBRates> parseAll(QTBFile& file, uint32_t period = 1, uint32_t skip = 0, uint32_t maxCount = 0)
{
    Collector collect;
    // The count parse returns must equal what the sink received, so every test through this helper
    // also checks the return value. A maxCount of 0 means no limit, as the skip cases below show.
    const uint32_t delivered = file.parse(collect, period, skip, maxCount);
    EXPECT_EQ(delivered, collect.bars.size());
    return collect.bars;
}

// ---- Generated files in every layout ------------------------------------------------------

struct Layout {
    // Shown in test names and, through PrintTo, in failure messages.
    const char* name;
    mkhistory::Options options;
};

// A layout is shown by its name: its bytes hold addresses, which differ from run to run.
void PrintTo(const Layout& layout, std::ostream* os)
{
    *os << layout.name;
}

// Five layouts of 3000 bars each. With the Bool parameter, every TEST_P below runs ten times, in
// both parse modes.
std::vector<Layout> layouts()
{
    std::vector<Layout> all;
    mkhistory::Options o;
    o.count = 3000;
    all.push_back({"standard", o});
    {
        auto n = o;
        n.separator = mkhistory::SeparatorKind::none;
        all.push_back({"none", n});
    }
    {
        auto c = o;
        c.separator = mkhistory::SeparatorKind::custom;
        c.customSeparator = {0x00, 0xAA, 0x00};
        c.junkBefore = 50;
        c.junkBetween = 9;
        all.push_back({"custom_with_junk", c});
    }
    {
        auto j = o;
        j.junkBefore = 1000;
        j.junkBetween = 40;
        j.junkEvery = 3;
        j.seed = 7;
        all.push_back({"standard_with_junk", j});
    }
    {
        auto one = o;
        one.separator = mkhistory::SeparatorKind::custom;
        one.customSeparator = {0x84};
        one.junkBetween = 3;
        all.push_back({"one_byte_separator_with_junk", one});
    }
    return all;
}

class layout : public testing::TestWithParam<std::tuple<Layout, bool>> {
protected:
    // Each parameter builds its history and writes it to a temp file before the test. The fast
    // flag is only stored here; each test applies it through parsingOptions.
    void SetUp() override
    {
        const auto& [l, fast] = GetParam();
        history = mkhistory::build(l.options);
        path = writeTemp(history.bytes);
        fastParse = fast;
    }
    mkhistory::History history;
    std::string path;
    bool fastParse = false;
};

} // namespace

TEST_P(layout, delivers_every_bar_in_file_order_with_its_position)
{
    QTBFile file(path);
    file.setParsingOptions(mkhistory::parsingOptions(history, fastParse));
    Collector collect;
    // At period 1 with no skip and no limit, one bar is delivered per record, so the count equals
    // the built history's bar count.
    EXPECT_EQ(file.parse(collect, 1, 0, 0), history.bars.size());
    EXPECT_TRUE(sameBars(collect.bars, history.bars));
    // Each position is the offset of a bar's body, after its separator and any junk.
    EXPECT_EQ(collect.positions, history.positions);
    EXPECT_EQ(file.barCount(), history.bars.size());
    // After a whole parse the cursor stands at the file's end, with any trailing bytes passed.
    EXPECT_EQ(file.streamPosition(), history.bytes.size());
    // Parsing only reads, so the bytes on disk stay as built.
    EXPECT_EQ(mkhistory::readFile(path), history.bytes);
}

TEST_P(layout, windows_of_any_size_deliver_the_same_bars_as_one_load)
{
    QTBFile file(path);
    file.setParsingOptions(mkhistory::parsingOptions(history, fastParse));
    // For 3000 bars, windows of 60 give 50 full calls and a 51st that returns none. Windows of 997
    // give 997, 997, 997 and then 9, which ends the loop. Each call resumes at its skip, so the
    // cursor carries over from window to window.
    for (const uint32_t window : {1u, 60u, 997u}) {
        std::vector<QTBRates> all;
        for (uint32_t skip = 0;; skip += window) {
            const std::vector<QTBRates> got = parseAll(file, 1, skip, window);
            all.insert(all.end(), got.begin(), got.end());
            if (got.size() < window) {
                break;
            }
        }
        EXPECT_TRUE(sameBars(all, history.bars)) << "window " << window;
    }
}

TEST_P(layout, a_cut_tail_fails_with_end_of_file_after_the_whole_bars)
{
    mkhistory::Options o = std::get<0>(GetParam()).options;
    // The built history lists only the bars left whole after each cut, and the test expects
    // exactly those before the END_OF_FILE error.
    for (const uint32_t cut : {1u, 20u, 37u}) {
        o.cutTail = cut;
        const mkhistory::History cutHistory = mkhistory::build(o);
        QTBFile file(writeTemp(cutHistory.bytes, "cut" + std::to_string(cut)));
        file.setParsingOptions(mkhistory::parsingOptions(cutHistory, fastParse));
        Collector collect;
        EXPECT_QTB_ERROR(QTB_ERROR_END_OF_FILE, file.parse(collect, 1, 0, 0));
        EXPECT_TRUE(sameBars(collect.bars, cutHistory.bars)) << "cut " << cut;
    }
}

// Names join the layout name with _fast or _plain, as in standard_with_junk_fast.
INSTANTIATE_TEST_SUITE_P(parser, layout, testing::Combine(testing::ValuesIn(layouts()), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Layout, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_fast" : "_plain");
                         });

// ---- Separator search ------------------------------------------------------------------------

TEST(parser, the_byte_that_broke_a_partial_match_is_not_tried_again)
{
    // 84 | 84 88 18 01 body1 | 84 88 18 01 body2: the search reads 84, then 84 breaks the match
    // and is not tried again, so the separator in front of body1 is missed, the search goes on
    // through body1 and finds the one in front of body2.
    const QTBRates first = bar(t0, 2.0, 3.0, 1.0, 2.5);
    // Both bars have the same prices, so only their times tell them apart in the expected result.
    const QTBRates second = bar(t0 + 60, 2.0, 3.0, 1.0, 2.5);
    const std::vector<uint8_t> firstBody = mkhistory::body(first);
    // If body1 held this byte, the search could restart inside it and the case would no longer
    // test what its comment describes.
    ASSERT_EQ(std::count(firstBody.begin(), firstBody.end(), 0x84), 0);
    std::vector<uint8_t> bytes = mkhistory::header("TEST", 5);
    bytes.push_back(0x84);
    mkhistory::appendBar(bytes, standard, first);
    mkhistory::appendBar(bytes, standard, second);
    for (const bool fast : {false, true}) {
        QTBFile file(writeTemp(bytes, fast ? "fast" : "plain"));
        file.setParsingOptions(options(QTB_SEPARATOR_STANDARD, fast));
        // Both parse modes must pass over body1 the same way and deliver only the second bar.
        EXPECT_TRUE(sameBars(parseAll(file), {second}));
    }
}

TEST(parser, how_a_file_ends_after_its_last_bar)
{
    // A tail that ends inside a bar fails, and the cursor stands before that bar: at the first
    // byte of its separator, with the counts and the last record of the bars before it.
    const struct {
        const char* name;
        std::vector<uint8_t> tail;
        bool fails;
        // Counted from the tail's first byte.
        std::size_t barInTail; // where the cut bar begins in the tail
    } cases[] = {
        {"nothing", {}, false, 0},
        {"two_stray_bytes", {0x12, 0x34}, false, 0},
        {"a_partial_separator", {0x84, 0x88}, true, 0},
        {"a_stray_byte_then_a_partial_separator", {0x12, 0x84}, true, 1},
        {"a_whole_separator", {0x84, 0x88, 0x18, 0x01}, true, 0},
        {"a_separator_and_half_a_body", {0x84, 0x88, 0x18, 0x01, 1, 2, 3, 4, 5}, true, 0},
    };
    // Two stray bytes that begin no separator end the file normally. Any tail that holds the start
    // of a separator is taken as a bar and fails.
    for (const auto& c : cases) {
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fast ? ", fast" : ""));
            QTBFile file(fileOf({minute(0), minute(1)}, c.tail));
            file.setParsingOptions(options(QTB_SEPARATOR_STANDARD, fast));
            Collector collect;
            if (c.fails) {
                EXPECT_QTB_ERROR(QTB_ERROR_END_OF_FILE, file.parse(collect, 1, 0, 0));
                // For a_stray_byte_then_a_partial_separator the tail is 2 bytes and the cut bar
                // begins at its second byte, so the cursor stands at the length minus 1. In the
                // other failing cases it stands at the tail's first byte.
                EXPECT_EQ(file.streamPosition(), file.streamLength() - c.tail.size() + c.barInTail);
                // The counts and the last record stay those of minute(1), because the cut bar was
                // never counted.
                EXPECT_EQ(file.barCount(), 2u);
                EXPECT_EQ(file.rawRecordCount(), 2u);
                EXPECT_TRUE(sameBars({file.lastRawRecord()}, {minute(1)}));
            } else {
                EXPECT_EQ(file.parse(collect, 1, 0, 0), 2u);
            }
            EXPECT_EQ(collect.bars.size(), 2u);
        }
    }
}

TEST(parser, without_a_separator_the_first_bar_starts_at_15144)
{
    std::vector<uint8_t> bytes = mkhistory::header("TEST", 5);
    // Cutting the 15241-byte header to 15144 puts the first body right at the bar area's start,
    // where a parse without a separator expects it.
    bytes.resize(15144);
    const std::vector<QTBRates> bars = {minute(0), minute(1)};
    for (const QTBRates& rates : bars) {
        mkhistory::appendBar(bytes, {}, rates);
    }
    // Two 38-byte bodies end at 15220, so padding to 15241 leaves 21 zero bytes, too few for a
    // third body.
    bytes.resize(15241, 0); // the precision lies inside the third bar's body
    QTBFile file(writeTemp(bytes));
    file.setParsingOptions(options(QTB_SEPARATOR_NONE));
    Collector collect;
    EXPECT_QTB_ERROR(QTB_ERROR_END_OF_FILE, file.parse(collect, 1, 0, 0)); // 21 bytes left over
    EXPECT_TRUE(sameBars(collect.bars, bars));
    // Without a separator the bodies lie back to back, at 15144 and 15144 + 38.
    EXPECT_EQ(collect.positions, (std::vector<uint64_t>{15144, 15182}));
}

TEST(parser, a_custom_separator_is_exactly_its_first_length_bytes)
{
    // Only customSeparatorLength bytes of the array count. Here that is AA BB, and the standard
    // separator copied after them is ignored.
    QTBParsingOptions o = options(QTB_SEPARATOR_CUSTOM);
    const uint8_t custom[8] = {0xAA, 0xBB, 0x84, 0x88, 0x18, 0x01, 0x11, 0x22};
    std::copy(std::begin(custom), std::end(custom), o.customSeparator);
    o.customSeparatorLength = 2;
    std::vector<uint8_t> bytes = mkhistory::header("TEST", 5);
    mkhistory::appendBar(bytes, {0xAA, 0xBB}, minute(0));
    mkhistory::appendBar(bytes, standard, minute(1)); // junk under the custom separator
    mkhistory::appendBar(bytes, {0xAA, 0xBB}, minute(2));
    QTBFile file(writeTemp(bytes));
    file.setParsingOptions(o);
    EXPECT_EQ(file.separatorBytes(), (std::vector<uint8_t>{0xAA, 0xBB}));
    // minute(1) sits behind a separator that is not the custom one. The search passes over it as
    // junk, and only the bars behind AA BB arrive.
    EXPECT_TRUE(sameBars(parseAll(file), {minute(0), minute(2)}));
}

// ---- Parsing options ------------------------------------------------------------------------

TEST(parser, invalid_options_are_refused_and_change_nothing)
{
    QTBFile file(fileOf({minute(0), minute(1), minute(2)}));
    // The arguments read as kind, fastParse, haltOnCorruptedRates and ignoreCorruptedRates, as the
    // checks below and later tests bear out. Parsing two bars gives the cursor a count and a
    // position to keep.
    file.setParsingOptions(options(QTB_SEPARATOR_STANDARD, true, false, true));
    parseAll(file, 1, 0, 2);
    const uint64_t position = file.streamPosition();

    // Refused options: an unnamed kind, a custom kind with length 0 or with length 9, and a far
    // larger kind.
    QTBParsingOptions bad[4] = {options(2), options(QTB_SEPARATOR_CUSTOM), options(QTB_SEPARATOR_CUSTOM),
                                options(0x7FFFFFFE)};
    bad[1].customSeparatorLength = 0;
    bad[2].customSeparatorLength = 9;
    for (const QTBParsingOptions& o : bad) {
        // A refused call must not rewind. The separator, the flags, the count of 2 and the stream
        // position all stay as the earlier parse left them.
        EXPECT_QTB_ERROR(QTB_ERROR_INVALID_PARSING_OPTION, file.setParsingOptions(o));
        EXPECT_EQ(file.separatorBytes(), standard);
        EXPECT_TRUE(file.fastParse());
        EXPECT_TRUE(file.ignoreCorruptedRates());
        EXPECT_EQ(file.barCount(), 2u);
        EXPECT_EQ(file.streamPosition(), position);
    }
}

TEST(parser, valid_options_rewind_and_any_nonzero_flag_is_on)
{
    QTBFile file(fileOf({minute(0), minute(1)}));
    parseAll(file);
    QTBParsingOptions o = options(QTB_SEPARATOR_STANDARD);
    o.customSeparatorLength = 200; // ignored without the custom kind
    // Values such as 2 and 0xFF must read as on, not only 1.
    o.fastParse = 2;
    o.haltOnCorruptedRates = 0xFF;
    o.ignoreCorruptedRates = 1;
    file.setParsingOptions(o);
    EXPECT_TRUE(file.fastParse());
    EXPECT_TRUE(file.haltOnCorruptedRates());
    EXPECT_TRUE(file.ignoreCorruptedRates());
    // Valid options rewind to the bar area's start, 15144, which lies inside this file's
    // 15241-byte header, and they clear the bar count.
    EXPECT_EQ(file.streamPosition(), 15144u);
    EXPECT_EQ(file.barCount(), 0u);
    EXPECT_EQ(file.cursorPeriod(), 1u); // kept; the next parse at period 1 starts over anyway
    EXPECT_EQ(parseAll(file).size(), 2u);

    file.setParsingOptions(QTBParsingOptions{}); // all zero: no separator, every flag off
    EXPECT_TRUE(file.separatorBytes().empty());
    EXPECT_FALSE(file.fastParse());
}

// ---- Validation -------------------------------------------------------------------------------

TEST(parser, corrupt_records_are_skipped_refused_or_delivered_by_the_flags)
{
    // Each corrupt record sits between two good minutes and is parsed three ways. It is skipped
    // with ignoring on, it halts with CORRUPT_RATES after the first bar, and it is delivered as is
    // with default options.
    const struct {
        const char* name;
        QTBRates corrupt;
    } cases[] = {
        {"unaligned_time", bar(t0 + 60 + 7, 1, 2, 0.5, 1)},
        {"high_below_low", bar(t0 + 60, 1, 0.5, 2, 1)},
        {"time_equal_to_the_previous", bar(t0, 1, 2, 0.5, 1)},
        {"time_before_the_previous", bar(t0 - 60, 1, 2, 0.5, 1)},
        {"time_in_the_next_year", bar(t0 + 365 * 86400, 1, 2, 0.5, 1)},
    };
    for (const auto& c : cases) {
        const std::vector<QTBRates> bars = {minute(0), c.corrupt, minute(2)};
        const std::string path = fileOf(bars);
        {
            QTBFile file(path);
            file.setParsingOptions(options(QTB_SEPARATOR_STANDARD, false, false, true));
            // minute(2) must be kept even after a corrupt record with a later time, so a skipped
            // record does not become the one the next record is compared with.
            EXPECT_TRUE(sameBars(parseAll(file), {minute(0), minute(2)})) << c.name;
        }
        {
            QTBFile file(path);
            // Halting and ignoring are both on, and halting is expected to win.
            file.setParsingOptions(options(QTB_SEPARATOR_STANDARD, true, true, true));
            Collector collect;
            EXPECT_QTB_ERROR(QTB_ERROR_CORRUPT_RATES, file.parse(collect, 1, 0, 0));
            EXPECT_EQ(collect.bars.size(), 1u) << c.name;
            // Only the good first record is counted, not the corrupt one.
            EXPECT_EQ(file.rawRecordCount(), 1u) << c.name;
        }
        {
            // With no options set, nothing is validated and all three records are delivered.
            QTBFile file(path);
            EXPECT_TRUE(sameBars(parseAll(file), bars)) << c.name;
        }
    }
}

TEST(parser, nan_prices_pass_validation)
{
    const std::vector<QTBRates> bars = {bar(t0, qnan, qnan, 1, qnan), bar(t0 + 60, 1, 2, qnan, 1)};
    QTBFile file(fileOf(bars));
    // Halting is on, yet NaN in any price is not treated as corrupt, so both bars arrive.
    file.setParsingOptions(options(QTB_SEPARATOR_STANDARD, false, true, false));
    EXPECT_TRUE(sameBars(parseAll(file), bars));
}

TEST(parser, once_a_later_year_is_skipped_every_record_of_that_year_is)
{
    const uint32_t newYear = 1704067200; // 2024-01-01 00:00 UTC
    // The records at newYear and newYear+60 are both skipped. The second would pass if compared
    // with the skipped one, so each must be compared with the last accepted record, still in 2023.
    const std::vector<QTBRates> bars = {bar(newYear - 120, 1, 2, 0.5, 1), bar(newYear - 60, 1, 2, 0.5, 1),
                                        bar(newYear, 1, 2, 0.5, 1), bar(newYear + 60, 1, 2, 0.5, 1)};
    QTBFile file(fileOf(bars));
    file.setParsingOptions(options(QTB_SEPARATOR_STANDARD, false, false, true));
    EXPECT_TRUE(sameBars(parseAll(file), {bars[0], bars[1]}));
}

TEST(parser, years_are_compared_past_2038)
{
    // This time is past 2^31 - 1 seconds, where a signed 32-bit time would go negative. The year
    // change must still be found.
    const uint32_t year2100 = 4102444800u; // 2100-01-01 00:00 UTC
    const std::vector<QTBRates> bars = {bar(year2100 - 60, 1, 2, 0.5, 1), bar(year2100, 1, 2, 0.5, 1),
                                        bar(year2100 + 60, 1, 2, 0.5, 1)};
    QTBFile file(fileOf(bars));
    file.setParsingOptions(options(QTB_SEPARATOR_STANDARD, false, false, true));
    EXPECT_TRUE(sameBars(parseAll(file), {bars[0]}));
}

// ---- Aggregation ----------------------------------------------------------------------------

TEST(parser, five_minute_bars_take_records_less_than_a_period_after_their_start)
{
    // Six records with open 10+i and close 11+i. High is 20+i except 25 at i=2, low is 5 except 2
    // at i=3, and spread is i except 9 at i=1, so each aggregate field has one clear winner.
    std::vector<QTBRates> records;
    for (uint32_t i = 0; i < 6; ++i) {
        records.push_back(bar(t0 + 60 * i, 10 + i, 20 + (i == 2 ? 5 : i), 5 - (i == 3 ? 3 : 0), 11 + i,
                              100 + i, i == 1 ? 9 : i));
    }
    QTBFile file(fileOf(records));
    Collector collect;
    std::vector<QTBRates> finishing;
    // The record at t0+300 is not less than five minutes after t0. It finishes the first bar and
    // opens a second that no record finishes, so one bar is delivered.
    EXPECT_EQ(file.parse(
                  [&](const QTBRates& b, const QTBRates& record, const QTBRates&, const QTBRates&, uint64_t p,
                      bool& s) {
                      collect(b, record, b, b, p, s);
                      finishing.push_back(record);
                  },
                  5, 0, 0),
              1u);
    ASSERT_EQ(collect.bars.size(), 1u);
    const QTBRates& b = collect.bars[0];
    EXPECT_EQ(b.time, t0);
    EXPECT_EQ(+b.open, 10);
    EXPECT_EQ(+b.high, 25);
    EXPECT_EQ(+b.low, 2);
    EXPECT_EQ(+b.close, 15); // the record at t+240
    // Volume is the sum of 100 to 104, and spread takes the largest value, 9.
    EXPECT_EQ(b.volume, 100u + 101 + 102 + 103 + 104);
    EXPECT_EQ(b.spread, 9u);
    // The sink's second argument is the record that finished the bar, records[5], not the bar's
    // last record.
    EXPECT_TRUE(sameBits(finishing[0], records[5]));
    // The position of records[5]'s body: 15241 for the header, five 42-byte records and its 4-byte
    // separator.
    EXPECT_EQ(collect.positions[0], 15241u + 5 * 42 + 4);
}

TEST(parser, aggregation_edges)
{
    const struct {
        const char* name;
        std::vector<uint32_t> minutes; // record times in minutes after t0
        uint32_t period;
        std::vector<uint32_t> barStarts;
    } cases[] = {
        {"a_gap_of_ten_minutes", {0, 10}, 5, {0}},
        {"seven_records_one_bar", {0, 1, 2, 3, 4, 5, 6}, 5, {0}},
        {"unaligned_bars", {3, 4, 7, 8, 9, 20}, 5, {3, 8}},
        {"period_7_is_any_period", {0, 6, 7, 13, 14}, 7, {0, 7}},
    };
    // A bar starts at its first record's time, not at a multiple of the period, and takes the
    // records less than a period after it. The next record finishes it and opens a bar that, being
    // last, is never delivered. In unaligned_bars, 3, 4 and 7 form the bar at 3, 8 finishes it, 8
    // and 9 form the bar at 8, and 20 finishes that one.
    for (const auto& c : cases) {
        std::vector<QTBRates> records;
        for (const uint32_t m : c.minutes) {
            records.push_back(minute(m));
        }
        QTBFile file(fileOf(records));
        std::vector<uint32_t> starts;
        for (const QTBRates& b : parseAll(file, c.period)) {
            starts.push_back((b.time - t0) / 60);
        }
        EXPECT_EQ(starts, c.barStarts) << c.name;
    }
}

TEST(parser, merging_keeps_the_aggregate_against_nan_and_an_earlier_record_finishes_it)
{
    // The second record's NaN high and low must not replace 2 and 0.5, while its close of 3 does
    // replace the close. The third record lies 600 seconds before the bar's start, finishes the
    // bar and opens the second one, which the record at t0+600 finishes.
    const std::vector<QTBRates> records = {bar(t0, 1, 2, 0.5, 1), bar(t0 + 60, 1, qnan, qnan, 3, 1, 0),
                                           bar(t0 - 600, 1, 9, 0.1, 1), bar(t0 + 600, 1, 1, 1, 1)};
    QTBFile file(fileOf(records));
    const std::vector<QTBRates> bars = parseAll(file, 5);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(+bars[0].high, 2);
    EXPECT_EQ(+bars[0].low, 0.5);
    EXPECT_EQ(+bars[0].close, 3);
    EXPECT_EQ(bars[1].time, t0 - 600); // the earlier record began the second bar
}

TEST(parser, volume_sums_as_uint32)
{
    std::vector<QTBRates> records;
    for (uint32_t i = 0; i < 5; ++i) {
        records.push_back(minute(i));
        records.back().volume = 255;
    }
    records.push_back(minute(60));
    QTBFile file(fileOf(records));
    // Five records of 255 in one 60-minute bar sum to 1275. The record at minute 60 finishes that
    // bar.
    EXPECT_EQ(parseAll(file, 60).at(0).volume, 1275u);
}

// ---- skip, maxCount, stop and the cursor ---------------------------------------------------

TEST(parser, skip_and_max_count_select_the_bars)
{
    std::vector<QTBRates> records;
    for (uint32_t i = 0; i < 10; ++i) {
        records.push_back(minute(i));
    }
    const std::string path = fileOf(records);
    const struct {
        uint32_t skip, maxCount, first, count;
    } cases[] = {{0, 0, 0, 10}, {3, 0, 3, 7}, {3, 4, 3, 4}, {9, 5, 9, 1}, {10, 0, 0, 0}, {50, 1, 0, 0}};
    for (const auto& c : cases) {
        QTBFile file(path);
        const std::vector<QTBRates> got = parseAll(file, 1, c.skip, c.maxCount);
        EXPECT_TRUE(sameBars(
            got, std::vector<QTBRates>(records.begin() + c.first, records.begin() + c.first + c.count)))
            << c.skip << "/" << c.maxCount;
    }
}

TEST(parser, a_stop_ends_the_call_and_the_next_call_resumes_after_it)
{
    std::vector<QTBRates> records;
    for (uint32_t i = 0; i < 5; ++i) {
        records.push_back(minute(i));
    }
    QTBFile file(fileOf(records));
    uint32_t calls = 0;
    const auto stopAtOnce = [&](const QTBRates&, const QTBRates&, const QTBRates&, const QTBRates&, uint64_t,
                                bool& stop) {
        ++calls;
        stop = true;
    };
    // The sink sets stop on its first call, so parse returns after one bar and calls the sink no
    // more.
    EXPECT_EQ(file.parse(stopAtOnce, 1, 0, 0), 1u);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(file.barCount(), 1u);
    EXPECT_TRUE(sameBits(file.lastRawRecord(), records[0]));
    // Skip 1 equals the bar count, so the call resumes without rewinding and gives two bars.
    EXPECT_TRUE(sameBars(parseAll(file, 1, 1, 2), {records[1], records[2]}));
    // Three records have been read: 15241 + 3 × 42 puts the cursor right after records[2].
    EXPECT_EQ(file.streamPosition(), 15241u + 3 * 42);
}

TEST(parser, the_sink_sees_the_cursor_before_the_record_is_counted)
{
    std::vector<QTBRates> records = {minute(0), minute(1), minute(2)};
    QTBFile file(fileOf(records));
    std::vector<uint32_t> barCounts;
    std::vector<QTBRates> lastRaws, lastBars;
    file.parse(
        [&](const QTBRates&, const QTBRates&, const QTBRates& lastBar, const QTBRates& lastRaw, uint64_t,
            bool&) {
            barCounts.push_back(file.barCount());
            lastRaws.push_back(lastRaw);
            lastBars.push_back(lastBar);
            EXPECT_TRUE(sameBits(lastRaw, file.lastRawRecord()));
        },
        1, 0, 0);
    // barCount already counts the bar being delivered, while lastRaw and lastBar still hold the
    // previous record, or initialRates() before the first.
    EXPECT_EQ(barCounts, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(sameBars(lastRaws, {initialRates(), records[0], records[1]}));
    EXPECT_TRUE(sameBars(lastBars, {initialRates(), records[0], records[1]}));
}

TEST(parser, a_failing_sink_still_counts_its_record)
{
    std::vector<QTBRates> records = {minute(0), minute(1), minute(2)};
    QTBFile file(fileOf(records));
    const auto failOnSecond = [&](const QTBRates&, const QTBRates&, const QTBRates&, const QTBRates&,
                                  uint64_t, bool&) {
        if (file.barCount() == 2) {
            throw QTBError(QTB_ERROR_WRITE);
        }
    };
    // The throw on the second delivery escapes parse as its error. The second record still stays
    // counted and recorded as the last raw record and the last bar.
    EXPECT_QTB_ERROR(QTB_ERROR_WRITE, file.parse(failOnSecond, 1, 0, 0));
    EXPECT_EQ(file.barCount(), 2u);
    EXPECT_EQ(file.rawRecordCount(), 2u);
    EXPECT_TRUE(sameBits(file.lastRawRecord(), records[1]));
    EXPECT_TRUE(sameBits(file.lastBar(), records[1]));
    // A resumed call goes on after the record whose delivery failed.
    EXPECT_TRUE(sameBars(parseAll(file, 1, 2, 0), {records[2]}));
}

TEST(parser, a_failing_sink_above_period_1_still_closes_its_bar)
{
    std::vector<QTBRates> records;
    for (uint32_t i = 0; i < 16; ++i) {
        records.push_back(minute(i));
    }
    const std::string path = fileOf(records);
    QTBFile whole(path);
    const std::vector<QTBRates> expected = parseAll(whole, 5, 0, 0);
    // Sixteen records at period 5: the bars at minutes 0, 5 and 10 are finished by the records at
    // 5, 10 and 15, and the one opened at 15 is never finished.
    ASSERT_EQ(expected.size(), 3u);

    QTBFile file(path);
    const auto failOnSecond = [&](const QTBRates&, const QTBRates&, const QTBRates&, const QTBRates&,
                                  uint64_t, bool&) {
        if (file.barCount() == 2) {
            throw QTBError(QTB_ERROR_WRITE);
        }
    };
    EXPECT_QTB_ERROR(QTB_ERROR_WRITE, file.parse(failOnSecond, 5, 0, 0));
    // The record at minute 10 finished the second bar: it is counted, the bar is the last bar,
    // and the record begins the aggregate that a resumed call finishes.
    EXPECT_EQ(file.barCount(), 2u);
    // Records 0 to 10 make 11.
    EXPECT_EQ(file.rawRecordCount(), 11u);
    EXPECT_TRUE(sameBits(file.lastRawRecord(), records[10]));
    EXPECT_TRUE(sameBits(file.lastBar(), expected[1]));
    // Skip 2 equals the bar count, so the resumed call finishes the aggregate opened at minute 10
    // and gives the third bar.
    EXPECT_TRUE(sameBars(parseAll(file, 5, 2, 0), {expected[2]}));
}

TEST(parser, a_failure_leaves_the_cursor_after_the_failing_record)
{
    std::vector<QTBRates> records;
    for (uint32_t i = 0; i < 40; ++i) {
        records.push_back(minute(i));
    }
    records[30].time += 1; // the 31st record is corrupt
    QTBFile file(fileOf(records));
    file.setParsingOptions(options(QTB_SEPARATOR_STANDARD, true, true, false));
    Collector collect;
    // Halting is on and ignoring is off, so thirty good bars arrive before the error.
    EXPECT_QTB_ERROR(QTB_ERROR_CORRUPT_RATES, file.parse(collect, 1, 0, 0));
    EXPECT_EQ(collect.bars.size(), 30u);
    EXPECT_EQ(file.barCount(), 30u);
    EXPECT_EQ(file.rawRecordCount(), 30u);
    // The cursor stands past the corrupt record: 15241 for the header plus 31 records of 42 bytes.
    EXPECT_EQ(file.streamPosition(), 15241u + 31 * 42);
    // Resuming at skip 30 starts at records[31], and the corrupt record is never delivered.
    EXPECT_TRUE(
        sameBars(parseAll(file, 1, 30, 0), std::vector<QTBRates>(records.begin() + 31, records.end())));
}

TEST(parser, a_smaller_skip_or_another_period_rewinds)
{
    std::vector<QTBRates> records;
    for (uint32_t i = 0; i < 20; ++i) {
        records.push_back(minute(i));
    }
    QTBFile file(fileOf(records));
    EXPECT_EQ(parseAll(file, 1, 0, 10).size(), 10u);
    EXPECT_TRUE(sameBars(parseAll(file, 1, 5, 2), {records[5], records[6]})); // 5 < 10: rewound
    // After the rewind, two bars past skip 5 leave the count at 7.
    EXPECT_EQ(file.barCount(), 7u);
    EXPECT_TRUE(sameBars(parseAll(file, 1, 8, 1), {records[8]})); // resumed: bar 7 passed over
    EXPECT_EQ(parseAll(file, 5, 0, 0).size(), 3u);                // another period: rewound
    EXPECT_EQ(file.cursorPeriod(), 5u);
}

TEST(parser, a_resumed_call_above_period_1_goes_on_with_the_open_aggregate)
{
    std::vector<QTBRates> records;
    for (uint32_t i = 0; i < 23; ++i) {
        records.push_back(minute(i));
    }
    const std::string path = fileOf(records);
    QTBFile whole(path);
    const std::vector<QTBRates> expected = parseAll(whole, 5, 0, 0);
    // 23 records at period 5: four bars are finished by the records at minutes 5, 10, 15 and 20,
    // and the last three records stay open.
    ASSERT_EQ(expected.size(), 4u);
    // Windows of one bar: the record at minute 5 finished the first bar and begins the second,
    // which the next call goes on with; every window gives the bar one call gives.
    QTBFile file(path);
    std::vector<QTBRates> windows;
    // The fifth call, at skip 4, finds no fifth bar and adds nothing, so the windows hold four
    // bars like expected.
    for (uint32_t skip = 0; skip < 5; ++skip) {
        const std::vector<QTBRates> window = parseAll(file, 5, skip, 1);
        windows.insert(windows.end(), window.begin(), window.end());
    }
    EXPECT_TRUE(sameBars(windows, expected));
    EXPECT_EQ(windows[1].time, t0 + 5 * 60);
    // Options rewind the cursor: the open aggregate goes with it.
    file.setParsingOptions(options(QTB_SEPARATOR_STANDARD));
    // After the rewind, a one-bar window from skip 0 builds the first bar from records 0 to 4
    // again, not from the aggregate that was held open.
    EXPECT_TRUE(sameBars(parseAll(file, 5, 0, 1), {expected[0]}));
}

TEST(parser, the_file_is_never_changed_by_parsing)
{
    mkhistory::Options o;
    o.count = 500;
    o.corruptCount = 40;
    o.junkBetween = 5;
    o.junkEvery = 7;
    o.cutTail = 13;
    const mkhistory::History history = mkhistory::build(o);
    const std::string path = writeTemp(history.bytes);
    for (const bool fast : {false, true}) {
        for (const bool halt : {false, true}) {
            QTBFile file(path);
            // Every combination of fast and halt, with ignoring on whenever halting is off, at
            // period 3. Errors from corrupt records or the cut tail are swallowed, since only the
            // bytes on disk are checked.
            file.setParsingOptions(options(QTB_SEPARATOR_STANDARD, fast, halt, !halt));
            Collector collect;
            try {
                file.parse(collect, 3, 0, 0);
            } catch (const QTBError&) {
            }
        }
    }
    EXPECT_EQ(mkhistory::readFile(path), history.bytes);
}

// ---- Positions past 4 GiB --------------------------------------------------------------------

TEST(parser, positions_past_4_gib_do_not_wrap)
{
    // Truncated to 32 bits, this offset would be 100, inside the header that the last check reads.
    const uint64_t far = (uint64_t{1} << 32) + 100;
    std::vector<uint8_t> head = mkhistory::header("TEST", 5);
    mkhistory::appendBar(head, standard, minute(0));
    const std::string path = writeTemp(head);
    std::vector<uint8_t> tail;
    mkhistory::appendBar(tail, standard, minute(1));
    {
        FILE* out = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(out, nullptr);
        // Writing at far leaves a hole of zeros between the first bar and the second.
        ASSERT_EQ(::fseeko(out, static_cast<off_t>(far), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), out), tail.size());
        ASSERT_EQ(std::fclose(out), 0);
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // More than 64 MiB allocated means the file system filled the hole, so the multi-gigabyte file
    // is deleted and the test skipped.
    if (static_cast<uint64_t>(info.st_blocks) * 512 > (uint64_t{64} << 20)) {
        ::unlink(path.c_str());
        GTEST_SKIP() << "the temp file system does not keep holes";
    }
    {
        QTBFile file(path);
        Collector collect;
        EXPECT_EQ(file.parse(collect, 1, 0, 0), 2u);
        // The first body lies after the 15241-byte header and its separator, the second 4 bytes
        // past far. The zeros between them are passed over.
        EXPECT_EQ(collect.positions, (std::vector<uint64_t>{15245, far + 4}));
        EXPECT_TRUE(sameBars(collect.bars, {minute(0), minute(1)}));

        // A commit writes the far bar where it lies, not 4 GiB earlier.
        file.beginTransaction();
        file.updateRates(1, minute(1, 7.0));
        uint32_t written = 0;
        file.commitTransaction(written);
        EXPECT_EQ(written, 1u);
    }
    FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<uint8_t> got(42);
    ASSERT_EQ(::fseeko(in, static_cast<off_t>(far), SEEK_SET), 0);
    ASSERT_EQ(std::fread(got.data(), 1, got.size(), in), got.size());
    // A write wrapped to 32 bits would land on bytes 100 to 141, so the first 200 bytes must still
    // equal the header.
    std::vector<uint8_t> low(200);
    ASSERT_EQ(::fseeko(in, 0, SEEK_SET), 0);
    ASSERT_EQ(std::fread(low.data(), 1, low.size(), in), low.size());
    std::fclose(in);
    ::unlink(path.c_str());
    std::vector<uint8_t> expected;
    mkhistory::appendBar(expected, standard, minute(1, 7.0));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(low, std::vector<uint8_t>(head.begin(), head.begin() + 200));
}

TEST(parser, a_file_cut_by_another_writer_between_windows_ends_at_its_new_end)
{
    mkhistory::Options o;
    o.count = 200;
    const mkhistory::History history = mkhistory::build(o);
    const std::string path = writeTemp(history.bytes);
    QTBFile file(path);
    EXPECT_EQ(parseAll(file, 1, 0, 60).size(), 60u); // the whole file is in the stream's buffer
    // Another writer cuts the file inside bar 100's body.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(history.positions[100] + 10)), 0);
    Collector collect;
    // The resumed call delivers bars 60 to 99 and then fails at bar 100's cut body. The parse must
    // see the new length, not bytes it read before the cut.
    EXPECT_QTB_ERROR(QTB_ERROR_END_OF_FILE, file.parse(collect, 1, 60, 0));
    EXPECT_TRUE(
        sameBars(collect.bars, std::vector<QTBRates>(history.bars.begin() + 60, history.bars.begin() + 100)));
    // Cut after a whole bar: a normal end.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(history.positions[50] + 38)), 0);
    // positions[50] + 38 ends bar 50's body. Skip 0 rewinds, and 51 bars then end the file
    // normally.
    EXPECT_TRUE(sameBars(parseAll(file, 1, 0, 0),
                         std::vector<QTBRates>(history.bars.begin(), history.bars.begin() + 51)));
}
