// csvformat.cpp - CSV field and line texts without printf.
//
// Prices at a precision of 1 to 19 take the exact integer path of core/fixed.h, whose short case
// is inlined into the line. Whatever that path cannot hold (values of 2^53 and above, more digits
// than a uint64 keeps, precision 0 and precisions above 19) goes to std::to_chars, which gives
// printf's digits.
#include "csvformat.h"

#include "calendar.h"
#include "digits.h"
#include "fixed.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace qtb {

namespace csvformat {
namespace {

using core::digitCount;
using core::writeDigitsBackward;
using core::writeTwoDigits;

inline char* put(char* out, std::string_view text)
{
    if (text.size() == 1) {
        *out = text[0];
        return out + 1;
    }
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// A double has at most 1074 digits after the point (2^-1074 has exactly that many), so fixed
// notation with more decimals only appends zeros: no rounding happens beyond this.
constexpr uint32_t exactFractionDigits = 1074;

// Room for the longest fixed text made by std::to_chars: a sign, 309 integer digits, the point
// and exactFractionDigits decimals.
constexpr std::size_t formattedCapacity = 1 + 309 + 1 + exactFractionDigits + 16;

// The general path through std::to_chars, with the 511-byte cut and the decimal mark.
char* writeFormattedPrice(char* out, double value, uint32_t precision, std::string_view decimalMark)
{
    char text[formattedCapacity];
    std::to_chars_result result;
    if (precision == 0) {
        result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    } else {
        const int digits = static_cast<int>(std::min(precision, exactFractionDigits));
        result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    }
    if (result.ec != std::errc{}) {
        throw std::length_error("price text does not fit its buffer");
    }
    std::size_t length = static_cast<std::size_t>(result.ptr - text);
    if (precision > exactFractionDigits && length < priceTextLimit) {
        // The decimals beyond the exact ones are zeros; only those within the cut are needed.
        const uint64_t fullLength = uint64_t{length} + (precision - exactFractionDigits);
        const std::size_t padded = static_cast<std::size_t>(std::min<uint64_t>(fullLength, priceTextLimit));
        std::memset(text + length, '0', padded - length);
        length = padded;
    }
    length = std::min(length, priceTextLimit);

    const char* const end = text + length;
    const char* from = text;
    for (;;) {
        const char* point = std::find(from, end, '.');
        std::memcpy(out, from, static_cast<std::size_t>(point - from));
        out += point - from;
        if (point == end) {
            return out;
        }
        out = put(out, decimalMark);
        from = point + 1;
    }
}

// "YYYY.MM.DD" of a day since 1970-01-01 (years 1970 to 2106: always four digits).
void writeDay(char* out, uint32_t days)
{
    const core::CivilDate date = core::civilFromDays(days);
    const uint32_t year = static_cast<uint32_t>(date.year);
    out = writeTwoDigits(out, year / 100);
    out = writeTwoDigits(out, year % 100);
    *out++ = '.';
    out = writeTwoDigits(out, date.month);
    *out++ = '.';
    writeTwoDigits(out, date.day);
}

// " hh:mm" of the time's minute of the day.
inline char* writeTimeOfDay(char* out, uint32_t time)
{
    const uint32_t minuteOfDay = time % 86400 / 60;
    const uint32_t hour = minuteOfDay / 60;
    *out++ = ' ';
    out = writeTwoDigits(out, hour);
    *out++ = ':';
    return writeTwoDigits(out, minuteOfDay - 60 * hour);
}

inline char* writeDateInline(char* out, uint32_t time, DayCache& cache)
{
    const uint32_t days = time / 86400;
    if (days != cache.day) {
        writeDay(cache.text, days);
        cache.day = days;
    }
    std::memcpy(out, cache.text, sizeof cache.text);
    return writeTimeOfDay(out + sizeof cache.text, time);
}

// "0" to "999": up to three characters, then their count in the fourth byte.
constexpr auto smallNumbers = [] {
    struct Table {
        char entries[1000][4];
    } table{};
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

inline char* writeUnsignedInline(char* out, uint32_t value)
{
    if (value < 1000) {
        // Four bytes at once (the count lands past the text as scratch), no branch on the
        // number of digits, which varies from bar to bar.
        const char* entry = smallNumbers.entries[value];
        std::memcpy(out, entry, 4);
        return out + entry[3];
    }
    char* const end = out + digitCount(value);
    writeDigitsBackward(end, value, static_cast<uint32_t>(end - out));
    return end;
}

} // namespace

char* writeDate(char* out, uint32_t time)
{
    DayCache cache;
    return writeDateInline(out, time, cache);
}

char* writeDate(char* out, uint32_t time, DayCache& cache)
{
    return writeDateInline(out, time, cache);
}

char* writeUnsigned(char* out, uint32_t value)
{
    return writeUnsignedInline(out, value);
}

namespace {

// Every price that the fixed-point path does not take.
[[gnu::noinline]] char* writeOtherPrice(char* out, double value, uint32_t precision,
                                        std::string_view decimalMark)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    if ((bits & 0x7FF0000000000000) == 0x7FF0000000000000) {
        if ((bits & 0x000FFFFFFFFFFFFF) != 0) {
            std::memcpy(out, "nan", 3);
            return out + 3;
        }
        if ((bits >> 63) != 0) {
            std::memcpy(out, "-inf", 4);
            return out + 4;
        }
        std::memcpy(out, "inf", 3);
        return out + 3;
    }
    return writeFormattedPrice(out, value, precision, decimalMark);
}

static_assert(priceTextLimit >= core::fixedCapacity(0), "a price's room holds the fixed path's scratch");

inline char* writePriceInline(char* out, double value, uint32_t precision, std::string_view decimalMark)
{
    if (char* end = core::writeFixed(out, value, precision, decimalMark)) {
        return end;
    }
    return writeOtherPrice(out, value, precision, decimalMark);
}

} // namespace

char* writePrice(char* out, double value, uint32_t precision, std::string_view decimalMark)
{
    return writePriceInline(out, value, precision, decimalMark);
}

char* writeLine(char* out, const QTBRates& rates, std::string_view separator, std::string_view decimalMark,
                uint32_t precision)
{
    DayCache cache;
    return writeLine(out, rates, separator, decimalMark, precision, cache);
}

char* writeLine(char* out, const QTBRates& rates, std::string_view separator, std::string_view decimalMark,
                uint32_t precision, DayCache& cache)
{
    out = writeDateInline(out, rates.time, cache);
    out = put(out, separator);
    out = writePriceInline(out, rates.open, precision, decimalMark);
    out = put(out, separator);
    out = writePriceInline(out, rates.high, precision, decimalMark);
    out = put(out, separator);
    out = writePriceInline(out, rates.low, precision, decimalMark);
    out = put(out, separator);
    out = writePriceInline(out, rates.close, precision, decimalMark);
    out = put(out, separator);
    out = writeUnsignedInline(out, rates.volume);
    out = put(out, separator);
    out = writeUnsignedInline(out, rates.spread);
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

} // namespace csvformat

std::string formatCsvPrice(double value, uint32_t precision, std::string_view decimalMark)
{
    std::string text(csvformat::priceCapacity(decimalMark.size()), '\0');
    char* const end = csvformat::writePrice(text.data(), value, precision, decimalMark);
    text.resize(static_cast<std::size_t>(end - text.data()));
    return text;
}

} // namespace qtb
