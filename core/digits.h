// digits.h - decimal digits written straight into a byte buffer: no printf, no locale, no
// allocation, no state.
#ifndef QTB_CORE_DIGITS_H
#define QTB_CORE_DIGITS_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace qtb::core {

inline constexpr char digitPairs[] = "00010203040506070809"
                                     "10111213141516171819"
                                     "20212223242526272829"
                                     "30313233343536373839"
                                     "40414243444546474849"
                                     "50515253545556575859"
                                     "60616263646566676869"
                                     "70717273747576777879"
                                     "80818283848586878889"
                                     "90919293949596979899";

// Writes value (below 100) as two digits; returns out + 2.
inline char* writeTwoDigits(char* out, uint32_t value)
{
    std::memcpy(out, digitPairs + 2 * value, 2);
    return out + 2;
}

// 10^0 to 10^19, the largest power of ten in a uint64.
inline constexpr uint64_t powersOfTen[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

// The number of decimal digits of value (1 for 0).
inline uint32_t digitCount(uint64_t value)
{
    // bit_width * 1233 / 4096 is floor(log10(2^bit_width)); one comparison corrects it.
    value |= 1;
    const uint32_t guess = static_cast<uint32_t>(std::bit_width(value)) * 1233 >> 12;
    return guess + (value >= powersOfTen[guess] ? 1 : 0);
}

// Writes the last count digits of value so that they end at end (zeros where value has run
// out) and returns what remains of value in front of them. Works in 32 bits once value fits,
// which is cheaper per digit pair.
inline uint64_t writeDigitsBackward(char* end, uint64_t value, uint32_t count)
{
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

} // namespace qtb::core

#endif
