// The library's UTF-16 texts (messages, symbols) and the system's settings as program text
// (UTF-8).
#ifndef EXPLORER_TEXTCONVERSION_H
#define EXPLORER_TEXTCONVERSION_H

#include <string>

namespace explorer {

// A zero-terminated UTF-16 buffer as program text, unit by unit: each unit is one code point in
// UTF-8 (1 byte below 128, 2 below 2048, else 3), so the units of a surrogate pair are encoded
// each by itself. Nothing after the first zero unit is read.
std::string wideToString(const char16_t* units);

} // namespace explorer

#endif
