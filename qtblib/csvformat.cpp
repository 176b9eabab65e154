// csvformat.cpp - the library's price texts and bar lines without printf.
//
// Prices at a precision of 1 to 19 take the exact integer path of core/fixed.h, whose short case
// is inlined into the line. Whatever that path cannot hold (values of 2^53 and above, more digits
// than a uint64 keeps, precision 0 and precisions above 19) goes to std::to_chars, which gives
// printf's digits.
#include "csvformat.h"

#include "fixed.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace qtb::csvformat {
namespace {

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
        out = core::writeText(out, decimalMark);
        from = point + 1;
    }
}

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
                uint32_t precision, core::DayCache& cache)
{
    out = core::writeDateTime(out, rates.time, cache);
    out = core::writeText(out, separator);
    out = writePriceInline(out, rates.open, precision, decimalMark);
    out = core::writeText(out, separator);
    out = writePriceInline(out, rates.high, precision, decimalMark);
    out = core::writeText(out, separator);
    out = writePriceInline(out, rates.low, precision, decimalMark);
    out = core::writeText(out, separator);
    out = writePriceInline(out, rates.close, precision, decimalMark);
    out = core::writeText(out, separator);
    out = core::writeUnsigned(out, rates.volume);
    out = core::writeText(out, separator);
    out = core::writeUnsigned(out, rates.spread);
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

} // namespace qtb::csvformat
