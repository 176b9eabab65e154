// calendar.h - UTC calendar arithmetic: days and seconds since 1970-01-01 to proleptic Gregorian
// dates and back. Pure and constexpr (no time zone, no shared buffer), so any thread may call it.
// The arithmetic is std::chrono's; these functions give it the plain integer fields that callers
// print and compare.
#ifndef QTB_CORE_CALENDAR_H
#define QTB_CORE_CALENDAR_H

#include <chrono>
#include <cstdint>

namespace qtb::core {

struct CivilDate {
    int32_t year;   // full year
    uint32_t month; // 1 to 12
    uint32_t day;   // 1 to 31
};

struct UtcTime {
    int32_t year;    // full year, 1970 to 2106 for a uint32 time
    uint32_t month;  // 1 to 12
    uint32_t day;    // 1 to 31
    uint32_t hour;   // 0 to 23
    uint32_t minute; // 0 to 59
    uint32_t second; // 0 to 59
};

// The date of a day counted from 1970-01-01 (negative before it), for the years -32767 to 32767.
constexpr CivilDate civilFromDays(int64_t days) noexcept
{
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    return {static_cast<int32_t>(static_cast<int>(date.year())), static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day())};
}

// Days from 1970-01-01 to a date (month 1 to 12, day 1 to 31, year -32767 to 32767). A day past
// the end of its month counts on into the next month: February 30 is March 1 or 2.
constexpr int64_t daysFromCivil(int32_t year, uint32_t month, uint32_t day) noexcept
{
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

// Whether the fields name a day of the calendar (February 29 in leap years only) within the
// years -32767 to 32767.
constexpr bool isCivilDate(int32_t year, uint32_t month, uint32_t day) noexcept
{
    // std::chrono keeps the fields in narrow types: range them before they are narrowed.
    return year >= -32767 && year <= 32767 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
           std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{month},
                                       std::chrono::day{day}}
               .ok();
}

// The UTC fields of seconds since 1970-01-01 00:00:00, for the whole uint32 range (to 2106-02-07).
constexpr UtcTime utcFromSeconds(uint32_t seconds) noexcept
{
    const CivilDate date = civilFromDays(seconds / 86400);
    const uint32_t inDay = seconds % 86400;
    return {date.year, date.month, date.day, inDay / 3600, inDay / 60 % 60, inDay % 60};
}

constexpr int32_t utcYear(uint32_t seconds) noexcept
{
    return civilFromDays(seconds / 86400).year;
}

// Seconds since 1970 of a UTC date and time; may lie outside the uint32 range, before 1970 too.
constexpr int64_t secondsFromUtc(int32_t year, uint32_t month, uint32_t day, uint32_t hour = 0,
                                 uint32_t minute = 0, uint32_t second = 0) noexcept
{
    return daysFromCivil(year, month, day) * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
}

} // namespace qtb::core

#endif
