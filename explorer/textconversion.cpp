/*
 * Converts the library's zero-terminated UTF-16 texts to std::string for the rest of the program.
 */
#include "textconversion.h"

namespace explorer {

std::string wideToString(const char16_t* units)
{
    std::string text;
    for (; *units != 0; ++units) {
        const unsigned value = *units;
        if (value < 0x80) {
            text.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (value >> 6)));
            text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            // Example: the unit 0x20AC gives 0xE2, then 0x82, then 0xAC.
            text.push_back(static_cast<char>(0xE0 | (value >> 12)));
            text.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    return text;
}

} // namespace explorer
