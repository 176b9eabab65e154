// csvtext.h - the field texts that every CSV line of a bar shares, written straight into a byte
// buffer: the date and time "yyyy.MM.dd HH:mm" of a UTC time, an unsigned number in decimal, and
// a separator or decimal mark copied in. No printf, no locale, no allocation, no hidden state: the
// one piece of state, the date of the day written last, is a DayCache that the owner of an output
// keeps and passes in. The price texts differ between their users and stay with them.
#ifndef QTB_CORE_CSVTEXT_H
#define QTB_CORE_CSVTEXT_H

#include "calendar.h"
#include "digits.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qtb::core {

// Bytes of the date and time text "yyyy.MM.dd HH:mm".
inline constexpr std::size_t dateTimeTextLength = 16;

// The "yyyy.MM.dd" of the day whose date was written last, so that a run of bars of one day
// (1440 of them at period 1) turns days into a calendar date once. One per output; starts empty.
struct DayCache {
    uint32_t day = 0xFFFFFFFF; // days since 1970-01-01; no uint32 time reaches this day
    char text[10] = {};
};

namespace detail {

// Writes "yyyy.MM.dd" of a day since 1970-01-01 (years 1970 to 2106: always four digits). Only a
// new day asks for it, but inline it costs the line writers less than a call does.
inline void writeDay(char* out, uint32_t days) noexcept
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

// "0" to "999": up to three characters, then their count in the fourth byte.
struct SmallNumbers {
    char entries[1000][4];
};
inline constexpr SmallNumbers smallNumbers = [] {
    SmallNumbers table{};
    for (uint32_t value = 0; value < 1000; ++value) {
        char* entry = table.entries[value];
        const uint32_t count = value < 10 ? 1 : value < 100 ? 2 : 3;
        for (uint32_t i = count, rest = value; i-- > 0; rest /= 10) {
            entry[i] = static_cast<char>('0' + rest % 10);
        }
        entry[3] = static_cast<char>(count);
    }
    return table;
}();

} // namespace detail

// Writes "yyyy.MM.dd HH:mm" of a time in seconds since 1970-01-01 UTC (seconds dropped; any
// uint32 time, to 2106) at out, the date through cache; returns out + dateTimeTextLength.
inline char* writeDateTime(char* out, uint32_t time, DayCache& cache) noexcept
{
    const uint32_t days = time / 86400;
    if (days != cache.day) {
        detail::writeDay(cache.text, days);
        cache.day = days;
    }
    std::memcpy(out, cache.text, sizeof cache.text);
    out += sizeof cache.text;
    const uint32_t minuteOfDay = time % 86400 / 60;
    const uint32_t hour = minuteOfDay / 60;
    *out++ = ' ';
    out = writeTwoDigits(out, hour);
    *out++ = ':';
    return writeTwoDigits(out, minuteOfDay - 60 * hour);
}

// Writes value in decimal, no sign, no leading zeros; returns the end (at most 10 bytes; bytes
// up to 4 past the start may be overwritten with scratch).
inline char* writeUnsigned(char* out, uint32_t value) noexcept
{
    if (value < 1000) {
        // Four bytes at once (the count lands past the text as scratch), no branch on the
        // number of digits, which varies from bar to bar.
        const char* entry = detail::smallNumbers.entries[value];
        std::memcpy(out, entry, 4);
        return out + entry[3];
    }
    char* const end = out + digitCount(value);
    writeDigitsBackward(end, value, static_cast<uint32_t>(end - out));
    return end;
}

// Copies a separator or decimal mark to out; returns its end. Most are one byte long.
inline char* writeText(char* out, std::string_view text) noexcept
{
    if (text.size() == 1) {
        *out = text[0];
        return out + 1;
    }
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

} // namespace qtb::core

#endif
