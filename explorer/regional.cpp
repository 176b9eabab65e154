/*
 * Answers queries for the decimal mark and list separator from the environment's numeric locale,
 * through a replaceable function pointer. setLocaleInfoFunction swaps that pointer and returns the
 * old one; a null restores the environment reader. readRegionalSetting asks for the size first,
 * then the text, and falls back to ';' or '.' when nothing comes back.
 */
#include "regional.h"

#include "textconversion.h"

#include <string>
#include <vector>

#include <langinfo.h>
#include <locale.h>

namespace explorer {

namespace {

// The radix character of the environment's numeric locale as UTF-16; false when the locale
// cannot be loaded.
bool environmentDecimalMark(std::u16string& mark)
{
    const locale_t locale = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return false;
    // The radix is copied into a std::string before freelocale, since the returned text belongs to
    // the locale.
    const std::string radix = ::nl_langinfo_l(RADIXCHAR, locale);
    ::freelocale(locale);
    mark.clear();
    // UTF-8 as a rule; a byte that does not decode is taken as Latin-1.
    for (size_t i = 0; i < radix.size();) {
        const auto byte = static_cast<unsigned char>(radix[i]);
        // Two-byte sequence: for example 0xC2 0xAB gives (0x02 << 6) | 0x2B = 0xAB.
        if (byte >= 0xC2 && byte <= 0xDF && i + 1 < radix.size() && (radix[i + 1] & 0xC0) == 0x80) {
            mark.push_back(static_cast<char16_t>(((byte & 0x1F) << 6) | (radix[i + 1] & 0x3F)));
            i += 2;
        } else if (byte >= 0xE0 && byte <= 0xEF && i + 2 < radix.size() && (radix[i + 1] & 0xC0) == 0x80 &&
                   (radix[i + 2] & 0xC0) == 0x80) {
            mark.push_back(static_cast<char16_t>(((byte & 0x0F) << 12) | ((radix[i + 1] & 0x3F) << 6) |
                                                 (radix[i + 2] & 0x3F)));
            i += 3;
        } else {
            // Any other byte, including a stray continuation or a four-byte lead, becomes a unit
            // of the same value.
            mark.push_back(byte);
            ++i;
        }
    }
    return true;
}

int environmentLocaleInfo(uint32_t locale, uint32_t item, char16_t* buffer, int size)
{
    // Only the user default locale is answered; a negative size, or a positive one without a
    // buffer, returns 0.
    if (locale != LOCALE_USER_DEFAULT || size < 0 || (size > 0 && buffer == nullptr))
        return 0;
    std::u16string mark;
    if (!environmentDecimalMark(mark))
        return 0;
    std::u16string setting;
    // The list separator is ';' when the decimal mark is ',', otherwise ','; other items return 0.
    if (item == LOCALE_SDECIMAL)
        setting = mark;
    else if (item == LOCALE_SLIST)
        setting = mark == u"," ? u";" : u",";
    else
        return 0;
    const int needed = static_cast<int>(setting.size()) + 1;
    // A size of 0 is a query; the count includes the terminator, so "." needs 2.
    if (size == 0)
        return needed;
    if (size < needed)
        return 0;
    setting.copy(buffer, setting.size());
    buffer[setting.size()] = 0;
    return needed;
}

LocaleInfoFunction localeInfo = environmentLocaleInfo;

} // namespace

int getLocaleInfo(uint32_t locale, uint32_t item, char16_t* buffer, int size)
{
    return localeInfo(locale, item, buffer, size);
}

LocaleInfoFunction setLocaleInfoFunction(LocaleInfoFunction function)
{
    const LocaleInfoFunction previous = localeInfo;
    localeInfo = function != nullptr ? function : environmentLocaleInfo;
    return previous;
}

std::string readRegionalSetting(uint32_t item)
{
    std::string setting;
    const int size = getLocaleInfo(LOCALE_USER_DEFAULT, item, nullptr, 0);
    if (size > 0) {
        // The spare unit stays zero, so the text is terminated even when the call fills all size
        // units.
        std::vector<char16_t> buffer(static_cast<size_t>(size) + 1, 0); // one more: always terminated
        if (getLocaleInfo(LOCALE_USER_DEFAULT, item, buffer.data(), size) > 0)
            setting = wideToString(buffer.data());
    }
    if (setting.empty())
        return std::string(1, item == LOCALE_SLIST ? ';' : '.');
    return setting;
}

} // namespace explorer
