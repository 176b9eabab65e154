// The calendar against the C library's gmtime_r: every day of the uint32 range of times, times of
// their own at the edges, random times, and the way back from fields to seconds.
#include "calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

namespace core = qtb::core;

TEST(calendar, agrees_with_the_c_library_over_the_whole_uint32_range)
{
    std::vector<uint32_t> times = {0,
                                   59,
                                   60,
                                   86399,
                                   86400,
                                   951782400 /* 2000-02-29 */,
                                   951868800 /* 2000-03-01 */,
                                   2147483647,
                                   2147483648u,
                                   4102444800u /* 2100-01-01 */,
                                   4107542399u /* 2100-02-28 23:59:59 */,
                                   0xFFFFFFFFu};
    // A 64-bit linear congruential step with fixed constants gives 20000 repeatable times. Only
    // its high 32 bits are used, because the low bits of such a generator repeat with short
    // periods.
    uint64_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        times.push_back(static_cast<uint32_t>(x >> 32));
    }
    // The fixed seed makes a failure show up again with the same times on the next run.
    std::mt19937 random(2018);
    for (int i = 0; i < 20000; ++i) {
        times.push_back(random());
    }
    // day * 86400 is computed in 64 bits, so the loop ends after the day that holds UINT32_MAX.
    // That last day is partial: day 49710 starts at 4294944000, and adding 86399 would pass 2^32,
    // so its last second is clamped to UINT32_MAX.
    for (uint64_t day = 0; day * 86400 <= UINT32_MAX; ++day) {
        times.push_back(static_cast<uint32_t>(day * 86400)); // the first and the last second of each day
        times.push_back(static_cast<uint32_t>(std::min<uint64_t>(day * 86400 + 86399, UINT32_MAX)));
    }
    for (const uint32_t t : times) {
        const time_t seconds = static_cast<time_t>(t);
        std::tm expected{};
        // ASSERT stops at the first time that disagrees, and the streamed t names that time.
        ASSERT_NE(gmtime_r(&seconds, &expected), nullptr);
        const core::UtcTime got = core::utcFromSeconds(t);
        ASSERT_EQ(got.year, expected.tm_year + 1900) << t;
        ASSERT_EQ(got.month, static_cast<uint32_t>(expected.tm_mon + 1)) << t;
        ASSERT_EQ(got.day, static_cast<uint32_t>(expected.tm_mday)) << t;
        ASSERT_EQ(got.hour, static_cast<uint32_t>(expected.tm_hour)) << t;
        ASSERT_EQ(got.minute, static_cast<uint32_t>(expected.tm_min)) << t;
        ASSERT_EQ(got.second, static_cast<uint32_t>(expected.tm_sec)) << t;
        // Each time also goes through utcYear, then back through secondsFromUtc to the same count
        // of seconds, so the reverse direction is tested on every time as well.
        ASSERT_EQ(core::utcYear(t), got.year) << t;
        ASSERT_EQ(core::secondsFromUtc(got.year, got.month, got.day, got.hour, got.minute, got.second),
                  static_cast<int64_t>(t));
    }
    // The last uint32 second still falls in 2106.
    EXPECT_EQ(core::utcYear(0xFFFFFFFFu), 2106);
}

TEST(calendar, days_before_1970_and_far_beyond_2106)
{
    // The program's date picker counts from 1601 and reaches 30828.
    struct Case {
        int64_t days;
        core::CivilDate date;
    };
    // Each case pairs a day count, negative before 1970, with its date. For example, 10957 is 30
    // years of 365 days plus the 7 leap days of 1972 to 1996.
    const Case cases[] = {
        {-134774, {1601, 1, 1}}, {-25508, {1900, 3, 1}},    {-1, {1969, 12, 31}},       {0, {1970, 1, 1}},
        {10957, {2000, 1, 1}},   {2932896, {9999, 12, 31}}, {10540425, {30828, 9, 14}},
    };
    for (const Case& c : cases) {
        const core::CivilDate got = core::civilFromDays(c.days);
        EXPECT_EQ(got.year, c.date.year) << c.days;
        EXPECT_EQ(got.month, c.date.month) << c.days;
        EXPECT_EQ(got.day, c.date.day) << c.days;
        // daysFromCivil must give back exactly the count that civilFromDays started from.
        EXPECT_EQ(core::daysFromCivil(c.date.year, c.date.month, c.date.day), c.days);
    }
}

TEST(calendar, days_past_the_end_of_a_month_run_on_into_the_next)
{
    // mkhistory takes any day 1 to 31 in any month and counts on.
    EXPECT_EQ(core::daysFromCivil(2023, 2, 31), core::daysFromCivil(2023, 3, 3));
    // 2024 is a leap year, so the 30th of February is the day after the 29th, which is 1 March. In
    // 2023 the 31st of February is three days past the 28th, which is 3 March.
    EXPECT_EQ(core::daysFromCivil(2024, 2, 30), core::daysFromCivil(2024, 3, 1));
    EXPECT_EQ(core::daysFromCivil(2023, 4, 31), core::daysFromCivil(2023, 5, 1));
}

TEST(calendar, civil_dates_are_the_days_of_the_calendar)
{
    struct Case {
        int32_t year;
        uint32_t month;
        uint32_t day;
        bool valid;
    };
    // 1900 fails because a century year is a leap year only when divisible by 400. 32767 is
    // accepted and 32768 is not; months and days of 0, 13, 32 and 257 are all rejected.
    const Case cases[] = {
        {2000, 2, 29, true},   {1900, 2, 29, false},  {2001, 2, 29, false}, {2004, 2, 29, true},
        {2001, 4, 30, true},   {2001, 4, 31, false},  {2001, 12, 31, true}, {2001, 0, 1, false},
        {2001, 13, 1, false},  {2001, 1, 0, false},   {2001, 1, 32, false}, {2001, 1, 257, false},
        {2001, 257, 1, false}, {30827, 12, 31, true}, {32767, 1, 1, true},  {32768, 1, 1, false},
        {-32768, 1, 1, false}, {65537, 1, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::isCivilDate(c.year, c.month, c.day), c.valid)
            << c.year << '-' << c.month << '-' << c.day;
    }
}

// The calendar works at compile time too.
static_assert(core::utcFromSeconds(951782400).month == 2 && core::utcFromSeconds(951782400).day == 29);
// 0xFFFFFFFF seconds is 2106-02-07 06:28:15. This also proves that secondsFromUtc works at compile
// time up to the top of the uint32 range.
static_assert(core::secondsFromUtc(2106, 2, 7, 6, 28, 15) == 0xFFFFFFFFll);
