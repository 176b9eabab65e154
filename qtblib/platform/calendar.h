// calendar.h - UTC calendar conversion of seconds since 1970-01-01 00:00:00, over the whole
// uint32 range (to 2106-02-07). Pure arithmetic: no time zone, no shared buffer, thread-safe.
#ifndef QTB_PLATFORM_CALENDAR_H
#define QTB_PLATFORM_CALENDAR_H

#include <cstdint>

namespace platform {

struct UtcTime {
    int32_t year;    // full year, 1970 to 2106
    uint32_t month;  // 1 to 12
    uint32_t day;    // 1 to 31
    uint32_t hour;   // 0 to 23
    uint32_t minute; // 0 to 59
    uint32_t second; // 0 to 59
};

struct CivilDate {
    int32_t year;
    uint32_t month;
    uint32_t day;
};

// Days since 1970-01-01 to the proleptic Gregorian date (valid far beyond the uint32 range).
constexpr CivilDate civilFromDays(int64_t days) noexcept
{
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;                                   // [0, 146096]
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // [0, 399]
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);           // [0, 365]
    const int64_t mp = (5 * doy + 2) / 153;                                // [0, 11], from March
    const uint32_t day = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
    const uint32_t month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int32_t>(year), month, day};
}

// The proleptic Gregorian date to days since 1970-01-01 (month 1-12, day 1-31).
constexpr int64_t daysFromCivil(int32_t year, uint32_t month, uint32_t day) noexcept
{
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = month > 2 ? month - 3 : month + 9;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr UtcTime utcFromSeconds(uint32_t seconds) noexcept
{
    const uint32_t days = seconds / 86400;
    const uint32_t inDay = seconds % 86400;
    const CivilDate date = civilFromDays(days);
    return {date.year, date.month, date.day, inDay / 3600, inDay / 60 % 60, inDay % 60};
}

// Seconds since 1970 of a UTC date and time (may lie outside the uint32 range).
constexpr int64_t secondsFromUtc(int32_t year, uint32_t month, uint32_t day, uint32_t hour = 0,
                                 uint32_t minute = 0, uint32_t second = 0) noexcept
{
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

constexpr int32_t utcYear(uint32_t seconds) noexcept { return civilFromDays(seconds / 86400).year; }

} // namespace platform

#endif
