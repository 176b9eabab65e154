// The shared CSV field texts: dates against gmtime_r, through a day cache in any order of times,
// unsigned numbers against std::to_string, separators and marks of any length.
#include "csvtext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace core = qtb::core;

namespace {

std::mt19937_64 seededGenerator()
{
    // The seed comes from googletest's own random seed, so a run with the same googletest seed
    // draws the same times.
    return std::mt19937_64(static_cast<uint64_t>(testing::UnitTest::GetInstance()->random_seed()) + 20181031);
}

// The text of time through a cache of its own, which has seen no other day.
std::string freshDateTime(uint32_t time)
{
    // A new DayCache holds a day that no time reaches, so every call here writes its date afresh.
    core::DayCache cache;
    char text[core::dateTimeTextLength];
    // The returned end must be exactly dateTimeTextLength bytes (16) past the start.
    EXPECT_EQ(core::writeDateTime(text, time, cache), text + sizeof text);
    return std::string(text, sizeof text);
}

} // namespace

TEST(csv_date, matches_gmtime_for_every_day_of_the_uint32_range)
{
    auto generator = seededGenerator();
    for (uint64_t day = 0; day * 86400 <= std::numeric_limits<uint32_t>::max(); ++day) {
        // One random second is taken in each day. On the last, partial day the sum can pass the
        // uint32 range, so it is clamped to the maximum.
        const uint64_t second = day * 86400 + generator() % 86400;
        const uint32_t time =
            static_cast<uint32_t>(std::min<uint64_t>(second, std::numeric_limits<uint32_t>::max()));
        const time_t wide = time;
        std::tm fields{};
        ASSERT_NE(gmtime_r(&wide, &fields), nullptr);
        char expected[64];
        // The reference text is snprintf over gmtime_r's fields, where %04d gives the four-digit
        // year.
        std::snprintf(expected, sizeof expected, "%04d.%02d.%02d %02d:%02d", fields.tm_year + 1900,
                      fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min);
        ASSERT_EQ(freshDateTime(time), expected) << "time " << time;
    }
}

TEST(csv_date, drops_seconds_and_covers_the_ends_of_the_range)
{
    struct Case {
        uint32_t time;
        const char* text;
    };
    // 0 and 59, and 1540995900 and 1540995959, show that seconds are dropped, not rounded. 2^31-1
    // and 2^31 straddle the signed 32-bit limit, and 4107542400 is the day after 2100-02-28.
    const Case cases[] = {
        {0, "1970.01.01 00:00"},           {59, "1970.01.01 00:00"},
        {1540995900, "2018.10.31 14:25"},  {1540995959, "2018.10.31 14:25"},
        {951782400, "2000.02.29 00:00"},   {4107542400, "2100.03.01 00:00"},
        {2147483647, "2038.01.19 03:14"},  {2147483648u, "2038.01.19 03:14"},
        {4294967295u, "2106.02.07 06:28"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(freshDateTime(c.time), c.text) << c.time;
    }
}

TEST(csv_date, a_day_cache_gives_the_same_text_in_any_order_of_times)
{
    // Minutes through the turn of a year, then jumps forward and back over days and years.
    std::vector<uint32_t> times;
    // Two days stepped one minute at a time: the cache must change its day at each midnight, the
    // change of year included.
    for (uint32_t time = 1703980800; time < 1704153600; time += 60) {
        times.push_back(time); // 2023-12-31 to 2024-01-02
    }
    auto generator = seededGenerator();
    for (int i = 0; i < 100000; ++i) {
        // Each random time is followed by itself plus 59 and plus 60 seconds. These may cross
        // midnight, or wrap past 4294967295 to 0, so both reuse and refresh of the cached day
        // occur.
        times.push_back(static_cast<uint32_t>(generator()));
        times.push_back(times.back() + 59);
        times.push_back(times.back() + 1);
    }
    times.push_back(0);
    times.push_back(4294967295u);
    // One cache serves every time in turn, and each of its texts must equal the text from a fresh
    // cache.
    core::DayCache cache;
    for (const uint32_t time : times) {
        char actual[core::dateTimeTextLength];
        ASSERT_EQ(core::writeDateTime(actual, time, cache), actual + sizeof actual);
        ASSERT_EQ(std::string(actual, sizeof actual), freshDateTime(time)) << "time " << time;
    }
}

TEST(csv_number, unsigned_numbers_around_every_length)
{
    std::vector<uint32_t> values;
    // 0 to 1099 covers every entry of the smallNumbers table and the first numbers past it, which
    // take the digitCount path.
    for (uint32_t value = 0; value < 1100; ++value) {
        values.push_back(value);
    }
    // power is 64-bit, so the final multiplication past 10^9 cannot wrap. Each power and the
    // number below it is where the digit count changes.
    for (uint64_t power = 1000; power <= 1000000000; power *= 10) {
        values.push_back(static_cast<uint32_t>(power - 1));
        values.push_back(static_cast<uint32_t>(power));
    }
    values.push_back(4294967295u);
    for (const uint32_t value : values) {
        // Sixteen bytes leave room for the scratch bytes that writeUnsigned may write past a short
        // number.
        char text[16];
        char* end = core::writeUnsigned(text, value);
        EXPECT_EQ(std::string(text, end), std::to_string(value));
    }
}

TEST(csv_text, separators_and_marks_are_copied_whole)
{
    for (const std::string& text :
         std::vector<std::string>{";", "\t", "::", "\xE2\x80\xA6", std::string(5000, '|')}) {
        // One '#' lies past the text, and it must survive, which shows that nothing is written
        // beyond the returned end.
        std::string out(text.size() + 1, '#');
        char* end = core::writeText(out.data(), text);
        EXPECT_EQ(end, out.data() + text.size());
        EXPECT_EQ(out, text + "#");
    }
}
