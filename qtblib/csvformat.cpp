// csvformat.cpp - CSV field and line texts without printf.
//
// Prices at a precision of 1 to 19 take an exact integer path: the double is m * 2^-s, so the
// price scaled by 10^p is the 117-bit integer m * 10^p shifted right by s, and its remainder
// decides the rounding exactly (an exact half goes to the even neighbour, as printf does).
// Prices of at most eight digits, nearly all of them, make their digits in one word and store
// them with word writes. Whatever the integer path cannot hold (values of 2^53 and above, more
// digits than a uint64 keeps, precision 0 and precisions above 19) goes to std::to_chars,
// which gives printf's digits.
#include "csvformat.h"

#include "core/calendar.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace csvformat {
namespace {

constexpr char digitPairs[] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

inline char* writeTwoDigits(char* out, uint32_t value) {
    std::memcpy(out, digitPairs + 2 * value, 2);
    return out + 2;
}

inline char* put(char* out, std::string_view text) {
    if (text.size() == 1) {
        *out = text[0];
        return out + 1;
    }
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The largest precision of the integer path: 10^19 is the largest power of ten in a uint64.
constexpr uint32_t maxScaledPrecision = 19;

constexpr uint64_t powerOfTen(uint32_t exponent) {
    uint64_t result = 1;
    for (uint32_t i = 0; i < exponent; ++i) {
        result *= 10;
    }
    return result;
}

constexpr auto powersOfTen = [] {
    struct Table {
        uint64_t values[maxScaledPrecision + 1];
    } table{};
    for (uint32_t i = 0; i <= maxScaledPrecision; ++i) {
        table.values[i] = powerOfTen(i);
    }
    return table;
}();

// The number of decimal digits of value (1 for 0).
inline uint32_t digitCount(uint64_t value) {
    // bit_width * 1233 / 4096 is floor(log10(2^bit_width)); one comparison corrects it.
    value |= 1;
    const uint32_t guess = static_cast<uint32_t>(std::bit_width(value)) * 1233 >> 12;
    return guess + (value >= powersOfTen.values[guess] ? 1 : 0);
}

// Writes the last count digits of value so that they end at end (zeros where value has run
// out) and returns what remains of value in front of them. Works in 32 bits once value fits,
// which is cheaper per digit pair.
inline uint64_t writeDigitsBackward(char* end, uint64_t value, uint32_t count) {
    for (; value > 0xFFFFFFFF; count -= 2) {
        if (count < 2) {
            if (count == 1) {
                *--end = static_cast<char>('0' + value % 10);
                value /= 10;
            }
            return value;
        }
        end -= 2;
        writeTwoDigits(end, static_cast<uint32_t>(value % 100));
        value /= 100;
    }
    uint32_t small = static_cast<uint32_t>(value);
    for (; count >= 2; count -= 2) {
        end -= 2;
        writeTwoDigits(end, small % 100);
        small /= 100;
    }
    if (count == 1) {
        *--end = static_cast<char>('0' + small % 10);
        small /= 10;
    }
    return small;
}

// The eight decimal digits of value (below 10^8, zero-padded) in the eight bytes of one word,
// the most significant digit in the lowest byte, so that storing the word little-endian puts
// them in reading order. Each step splits every lane in two with a multiplication by a
// reciprocal: 4+4 digits, then 2+2 in each half, then 1+1 in each pair. The bytes hold the
// values 0 to 9; adding asciiZeros makes them characters.
inline uint64_t eightDigits(uint32_t value) {
    static_assert(std::endian::native == std::endian::little, "digit words are stored little-endian");
    const uint64_t halves = (value / 10000) | (uint64_t{value % 10000} << 32);
    const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F; // v / 100 for v < 10^4
    const uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F; // v / 10 for v < 100
    return tens | ((pairs - tens * 10) << 8);
}
constexpr uint64_t asciiZeros = 0x3030303030303030;

// A double has at most 1074 digits after the point (2^-1074 has exactly that many), so fixed
// notation with more decimals only appends zeros: no rounding happens beyond this.
constexpr uint32_t exactFractionDigits = 1074;

// Room for the longest fixed text made by std::to_chars: a sign, 309 integer digits, the point
// and exactFractionDigits decimals.
constexpr std::size_t formattedCapacity = 1 + 309 + 1 + exactFractionDigits + 16;

// The path of nearly every price: precision 1 to 7, a value from 2^-11 up to below 2^52 whose
// rounded text has at most eight digits. Same arithmetic as writeScaledFixed, with every digit
// made at once in one word. Returns nullptr for anything else.
inline char* writeShortFixed(char* out, uint64_t bits, uint32_t precision,
                             std::string_view decimalMark) {
    const uint32_t biasedExponent = static_cast<uint32_t>(bits >> 52) & 0x7FF;
    const uint32_t shift = 1075 - biasedExponent; // the value is mantissa * 2^-shift
    if (shift - 1 >= 63 || precision - 1 >= 7) {
        return nullptr;
    }
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const unsigned __int128 scaled =
        static_cast<unsigned __int128>(mantissa) * powersOfTen.values[precision];
    const uint64_t high = static_cast<uint64_t>(scaled >> 64);
    const uint64_t low = static_cast<uint64_t>(scaled);
    if ((high >> shift) != 0) {
        return nullptr;
    }
    uint64_t units = (high << (64 - shift)) | (low >> shift);
    const uint64_t below = low << (64 - shift);
    units += below > (uint64_t{1} << 63) - (units & 1) ? 1 : 0;
    if (units >= 100000000) {
        return nullptr;
    }

    if ((bits >> 63) != 0) {
        *out++ = '-';
    }
    // Eight digits in one word, the first in the lowest byte. Its leading zeros are its lowest
    // zero bytes; the text is the last `digits` characters with the decimal mark before the last
    // `precision` (so at least one integer digit).
    const uint64_t digitWord = eightDigits(static_cast<uint32_t>(units));
    const uint32_t leadingZeros =
        static_cast<uint32_t>(std::countr_zero(digitWord | (uint64_t{1} << 56))) / 8;
    const uint32_t digits = std::max(8 - leadingZeros, precision + 1);
    const uint64_t characters = digitWord + asciiZeros;
    const uint64_t integerPart = characters >> (8 * (8 - digits));
    std::memcpy(out, &integerPart, 8);
    out = put(out + (digits - precision), decimalMark);
    const uint64_t fraction = characters >> (8 * (8 - precision));
    std::memcpy(out, &fraction, 8);
    return out + precision;
}

// The exact path for precision 1 to 19. Returns nullptr when the value does not fit it.
char* writeScaledFixed(char* out, uint64_t bits, uint32_t precision, std::string_view decimalMark) {
    const bool negative = (bits >> 63) != 0;
    const uint32_t biasedExponent = static_cast<uint32_t>(bits >> 52) & 0x7FF;
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    uint32_t shift; // the value is mantissa * 2^-shift
    if (biasedExponent == 0) {
        shift = 1074;
    } else {
        if (biasedExponent > 1075) {
            return nullptr; // 2^53 and above: an integer that the fallback writes
        }
        mantissa |= uint64_t{1} << 52;
        shift = 1075 - biasedExponent;
    }

    // mantissa < 2^53 and 10^19 < 2^64, so scaled < 2^117.
    const unsigned __int128 scaled =
        static_cast<unsigned __int128>(mantissa) * powersOfTen.values[precision];
    uint64_t units; // the price in units of 10^-precision, rounded
    if (shift - 1 < 63) {
        // 1 to 63 bits below the point, all of them in the low word: the common case of prices
        // from 2^-11 up, done in 64-bit words.
        const uint64_t high = static_cast<uint64_t>(scaled >> 64);
        const uint64_t low = static_cast<uint64_t>(scaled);
        if ((high >> (shift - 1)) != 0) {
            return nullptr; // 2^63 units or more
        }
        units = (high << (64 - shift)) | (low >> shift);
        const uint64_t below = low << (64 - shift); // the fraction of a unit, left-aligned
        // Up when above the half, and at an exact half when that makes units even. Written
        // without a branch: which way a price rounds is as good as random.
        units += below > (uint64_t{1} << 63) - (units & 1) ? 1 : 0;
    } else if (shift >= 118) {
        units = 0; // below 2^-1 units: rounds to zero, and cannot be an exact half
    } else if (shift == 0) {
        if ((scaled >> 63) != 0) {
            return nullptr;
        }
        units = static_cast<uint64_t>(scaled);
    } else {
        const unsigned __int128 quotient = scaled >> shift;
        if ((quotient >> 63) != 0) {
            return nullptr; // more digits than the integer path keeps
        }
        units = static_cast<uint64_t>(quotient);
        const unsigned __int128 remainder = scaled - (quotient << shift);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (remainder > half || (remainder == half && (units & 1) != 0)) {
            ++units;
        }
    }

    if (negative) {
        *out++ = '-';
    }
    // The digits go straight to their places, right to left: p decimals, the decimal mark, and
    // the integer digits (at least one).
    const uint32_t digits = std::max(digitCount(units), precision + 1);
    const uint32_t integerDigits = digits - precision;
    char* const mark = out + integerDigits;
    char* const end = mark + decimalMark.size() + precision;
    units = writeDigitsBackward(end, units, precision);
    writeDigitsBackward(mark, units, integerDigits);
    put(mark, decimalMark);
    return end;
}

// The general path through std::to_chars, with the 511-byte cut and the decimal mark.
char* writeFormattedPrice(char* out, double value, uint32_t precision,
                          std::string_view decimalMark) {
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
        const std::size_t padded =
            static_cast<std::size_t>(std::min<uint64_t>(fullLength, priceTextLimit));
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
void writeDay(char* out, uint32_t days) {
    const qtb::core::CivilDate date = qtb::core::civilFromDays(days);
    const uint32_t year = static_cast<uint32_t>(date.year);
    out = writeTwoDigits(out, year / 100);
    out = writeTwoDigits(out, year % 100);
    *out++ = '.';
    out = writeTwoDigits(out, date.month);
    *out++ = '.';
    writeTwoDigits(out, date.day);
}

// " hh:mm" of the time's minute of the day.
inline char* writeTimeOfDay(char* out, uint32_t time) {
    const uint32_t minuteOfDay = time % 86400 / 60;
    const uint32_t hour = minuteOfDay / 60;
    *out++ = ' ';
    out = writeTwoDigits(out, hour);
    *out++ = ':';
    return writeTwoDigits(out, minuteOfDay - 60 * hour);
}

inline char* writeDateInline(char* out, uint32_t time, DayCache& cache) {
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

inline char* writeUnsignedInline(char* out, uint32_t value) {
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

char* writeDate(char* out, uint32_t time) {
    DayCache cache;
    return writeDateInline(out, time, cache);
}

char* writeDate(char* out, uint32_t time, DayCache& cache) {
    return writeDateInline(out, time, cache);
}

char* writeUnsigned(char* out, uint32_t value) {
    return writeUnsignedInline(out, value);
}

namespace {

// Every price that the short path does not take.
[[gnu::noinline]] char* writeOtherPrice(char* out, double value, uint32_t precision,
                                        std::string_view decimalMark) {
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
    if (precision - 1 < maxScaledPrecision) { // 1 to 19
        if (char* end = writeScaledFixed(out, bits, precision, decimalMark)) {
            return end;
        }
    }
    return writeFormattedPrice(out, value, precision, decimalMark);
}

inline char* writePriceInline(char* out, double value, uint32_t precision,
                              std::string_view decimalMark) {
    if (char* end = writeShortFixed(out, std::bit_cast<uint64_t>(value), precision, decimalMark)) {
        return end;
    }
    return writeOtherPrice(out, value, precision, decimalMark);
}

} // namespace

char* writePrice(char* out, double value, uint32_t precision, std::string_view decimalMark) {
    return writePriceInline(out, value, precision, decimalMark);
}

char* writeLine(char* out, const QTBRates& rates, std::string_view separator,
                std::string_view decimalMark, uint32_t precision) {
    DayCache cache;
    return writeLine(out, rates, separator, decimalMark, precision, cache);
}

char* writeLine(char* out, const QTBRates& rates, std::string_view separator,
                std::string_view decimalMark, uint32_t precision, DayCache& cache) {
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

std::string formatCsvPrice(double value, uint32_t precision, std::string_view decimalMark) {
    std::string text(csvformat::priceCapacity(decimalMark.size()), '\0');
    char* const end = csvformat::writePrice(text.data(), value, precision, decimalMark);
    text.resize(static_cast<std::size_t>(end - text.data()));
    return text;
}
