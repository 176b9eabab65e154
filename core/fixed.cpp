// fixed.cpp - the general case of writeFixed: any of 1 to 19 decimals, subnormals, up to 2^53.
#include "fixed.h"

#include <algorithm>

namespace qtb::core::detail {

char* writeFixedGeneral(char* out, uint64_t bits, uint32_t decimals, std::string_view decimalMark)
{
    if (decimals - 1 >= maxFixedDecimals) {
        return nullptr;
    }
    const uint32_t biasedExponent = static_cast<uint32_t>(bits >> 52) & 0x7FF;
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    uint32_t shift = 1074; // subnormal: the value is mantissa * 2^-shift
    if (biasedExponent != 0) {
        if (biasedExponent > 1075) {
            return nullptr; // 2^53 and above, NaN and the infinities
        }
        mantissa |= uint64_t{1} << 52;
        shift = 1075 - biasedExponent;
    }

    // mantissa < 2^53 and 10^19 < 2^64, so scaled < 2^117.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * powersOfTen[decimals];
    uint64_t units; // the value in units of the last decimal, rounded; below 2^63, so it can round up
    if (shift == 0) {
        // An integer from 2^52 up: nothing to round. (The branch below would shift by 64.)
        if ((scaled >> 63) != 0) {
            return nullptr;
        }
        units = static_cast<uint64_t>(scaled);
    } else if (shift < 64) {
        const uint64_t high = static_cast<uint64_t>(scaled >> 64);
        const uint64_t low = static_cast<uint64_t>(scaled);
        if ((high >> (shift - 1)) != 0) {
            return nullptr;
        }
        units = (high << (64 - shift)) | (low >> shift);
        const uint64_t below = low << (64 - shift); // the fraction of a unit, left-aligned
        units += below > (uint64_t{1} << 63) - (units & 1) ? 1 : 0;
    } else if (shift < 118) {
        const unsigned __int128 quotient = scaled >> shift; // below 2^54
        units = static_cast<uint64_t>(quotient);
        const unsigned __int128 remainder = scaled - (quotient << shift);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (remainder > half || (remainder == half && (units & 1) != 0)) {
            ++units;
        }
    } else {
        units = 0; // scaled < 2^117 <= half a unit: rounds to zero, and is never an exact half
    }

    if ((bits >> 63) != 0) {
        *out++ = '-';
    }
    // The digits go straight to their places, right to left: the decimals, the mark, and the
    // integer digits (at least one).
    const uint32_t digits = std::max(digitCount(units), decimals + 1);
    char* const mark = out + (digits - decimals);
    char* const end = mark + decimalMark.size() + decimals;
    units = writeDigitsBackward(end, units, decimals);
    writeDigitsBackward(mark, units, digits - decimals);
    putMark(mark, decimalMark);
    return end;
}

} // namespace qtb::core::detail
