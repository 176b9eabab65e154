// The user's regional settings: the list separator and the decimal mark.
//
// The platform has no regional settings of its own, so a stand-in answers as the Windows call
// GetLocaleInfoW would: the decimal mark is the radix character of the environment's numeric
// locale (LC_ALL, LC_NUMERIC, LANG, as the C library resolves them); the list separator is ";"
// when that mark is "," and "," otherwise. A locale that cannot be loaded gives no setting.
// Settings are read anew at every use.
#ifndef EXPLORER_REGIONAL_H
#define EXPLORER_REGIONAL_H

#include <cstdint>
#include <string>

namespace explorer {

inline constexpr uint32_t LOCALE_USER_DEFAULT = 0x400;
inline constexpr uint32_t LOCALE_SLIST = 0xC;
inline constexpr uint32_t LOCALE_SDECIMAL = 0xE;

// With size 0: the number of UTF-16 units the setting needs, its terminating zero included.
// Otherwise copies the zero-terminated setting into buffer when it fits in size units and
// returns the units copied. 0 when the setting is not available or does not fit.
int getLocaleInfo(uint32_t locale, uint32_t item, char16_t* buffer, int size);

// The setting of item (LOCALE_SLIST or LOCALE_SDECIMAL) for the user's default locale: asked
// for its size, then read into a buffer of that size and turned into text by wideToString; when
// either call gives 0, or the text is empty, ";" for the list separator and "." for the decimal
// mark.
std::string readRegionalSetting(uint32_t item);

inline std::string userListSeparator()
{
    return readRegionalSetting(LOCALE_SLIST);
}

inline std::string userDecimalMark()
{
    return readRegionalSetting(LOCALE_SDECIMAL);
}

// Tests replace the stand-in (to give settings no real locale gives); returns the one before.
using LocaleInfoFunction = int (*)(uint32_t locale, uint32_t item, char16_t* buffer, int size);
LocaleInfoFunction setLocaleInfoFunction(LocaleInfoFunction function);

} // namespace explorer

#endif
