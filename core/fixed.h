// fixed.h - the fixed-point text of a double with 1 to 19 decimals, digit for digit what printf's
// "%.<decimals>f" writes under the "C" locale, with any decimal mark, and without printf.
//
// A double is mantissa * 2^-shift, so the value in units of the last decimal is the integer
// mantissa * 10^decimals (below 2^117) shifted right by shift; the bits shifted out decide the
// rounding exactly (an exact half goes to the even neighbour, as printf does). What that integer
// cannot hold is left to the caller, who has a slower general path for it anyway.
#ifndef QTB_CORE_FIXED_H
#define QTB_CORE_FIXED_H

#include "digits.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qtb::core {

inline constexpr uint32_t maxFixedDecimals = 19; // 10^19 is the largest power of ten in a uint64

// Bytes that writeFixed may touch at out: a sign, 20 digits, the mark, and up to 8 bytes of
// scratch past the end of the text.
constexpr std::size_t fixedCapacity(std::size_t decimalMarkLength)
{
    return 1 + 20 + decimalMarkLength + 8;
}

namespace detail {

inline char* putMark(char* out, std::string_view decimalMark)
{
    if (decimalMark.size() == 1) {
        *out = decimalMark[0];
        return out + 1;
    }
    std::memcpy(out, decimalMark.data(), decimalMark.size());
    return out + decimalMark.size();
}

// The eight decimal digits of value (below 10^8, zero-padded) in the eight bytes of one word,
// the most significant digit in the lowest byte, so that storing the word little-endian puts
// them in reading order. Each step splits every lane in two with a multiplication by a
// reciprocal: 4+4 digits, then 2+2 in each half, then 1+1 in each pair. The bytes hold the
// values 0 to 9; adding asciiZeros makes them characters.
inline uint64_t eightDigits(uint32_t value)
{
    static_assert(std::endian::native == std::endian::little, "digit words are stored little-endian");
    const uint64_t halves = (value / 10000) | (uint64_t{value % 10000} << 32);
    const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F; // v / 100 for v < 10^4
    const uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F; // v / 10 for v < 100
    return tens | ((pairs - tens * 10) << 8);
}
inline constexpr uint64_t asciiZeros = 0x3030303030303030;

// Every case of 1 to 19 decimals (subnormals, up to 2^53, any number of digits): what the short
// case of writeFixed leaves, out of line.
char* writeFixedGeneral(char* out, uint64_t bits, uint32_t decimals, std::string_view decimalMark);

} // namespace detail

// Writes value with `decimals` decimals and decimalMark in place of the point at out (room for
// fixedCapacity(decimalMark.size()) bytes) and returns the end of the text. A negative value
// keeps its "-" when it rounds to zero, as printf's does. Returns nullptr, having written
// nothing, for what this does not take: decimals 0 or above 19, NaN, infinities, magnitudes of
// 2^53 and above, and texts of 2^63 units of the last decimal or more.
[[gnu::always_inline]] inline char* writeFixed(char* out, double value, uint32_t decimals,
                                               std::string_view decimalMark)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    // Nearly every price: 1 to 7 decimals, a magnitude from 2^-11 up (1 to 63 bits below the
    // point, all in the low word of the scaled mantissa) and at most eight digits, which are
    // made at once in one word.
    if (decimals - 1 < 7) {
        const uint32_t shift = 1075 - (static_cast<uint32_t>(bits >> 52) & 0x7FF); // value = m * 2^-shift
        if (shift - 1 < 63) {
            const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
            const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * powersOfTen[decimals];
            const uint64_t high = static_cast<uint64_t>(scaled >> 64);
            const uint64_t low = static_cast<uint64_t>(scaled);
            if ((high >> (shift - 1)) == 0) { // below 2^63 units, so rounding up cannot wrap
                uint64_t units = (high << (64 - shift)) | (low >> shift);
                const uint64_t below = low << (64 - shift); // the fraction of a unit, left-aligned
                // Up when above the half, and at an exact half when that makes units even.
                // Without a branch: which way a price rounds is as good as random.
                constexpr uint64_t half = uint64_t{1} << 63;
                units += below > half - (units & 1) ? 1 : 0;
                // Counted from units, alongside the digit word rather than after it.
                const uint32_t digits = digitCount(units);
                const uint32_t integerDigits = digits > decimals ? digits - decimals : 1;
                if (units < 100000000) {
                    if ((bits >> 63) != 0) {
                        *out++ = '-';
                    }
                    char* const end = out + integerDigits + decimalMark.size() + decimals;
                    // The text is the last integerDigits + decimals characters of the word,
                    // with the mark before the last `decimals`.
                    const uint64_t text =
                        detail::eightDigits(static_cast<uint32_t>(units)) + detail::asciiZeros;
                    const uint64_t integerPart = text >> (8 * (8 - integerDigits - decimals));
                    std::memcpy(out, &integerPart, 8);
                    out += integerDigits;
                    out = detail::putMark(out, decimalMark);
                    const uint64_t fractionPart = text >> (8 * (8 - decimals));
                    std::memcpy(out, &fractionPart, 8);
                    return end;
                }
            }
        }
    }
    return detail::writeFixedGeneral(out, bits, decimals, decimalMark);
}

} // namespace qtb::core

#endif
