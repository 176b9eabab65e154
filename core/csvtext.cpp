// csvtext.cpp - the calendar date of a day, out of line: a DayCache asks for it once a day.
#include "core/csvtext.h"

#include "core/calendar.h"

namespace qtb::core::detail {

void writeDay(char* out, uint32_t days) noexcept
{
    const CivilDate date = civilFromDays(days);
    const uint32_t year = static_cast<uint32_t>(date.year);
    out = writeTwoDigits(out, year / 100);
    out = writeTwoDigits(out, year % 100);
    *out++ = '.';
    out = writeTwoDigits(out, date.month);
    *out++ = '.';
    writeTwoDigits(out, date.day);
}

} // namespace qtb::core::detail
