// userlocale_win32.cpp - the list separator and the decimal mark of the user's default locale.
#include "platform/userlocale.h"

#include <vector>

#include <windows.h>

namespace qtb::platform {
namespace {

// One setting of LOCALE_USER_DEFAULT as UTF-8: first asked for its size in UTF-16 units, then
// read into a buffer of that size. nullopt when either call fails, when the text is empty, or
// when it is not well-formed UTF-16.
std::optional<std::string> readSetting(LCTYPE item)
{
    const int size = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, item, nullptr, 0);
    if (size <= 0) {
        return std::nullopt;
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(size));
    if (::GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer.data(), size) <= 0) {
        return std::nullopt;
    }
    int units = 0;
    while (units < size && buffer[static_cast<std::size_t>(units)] != L'\0') {
        ++units;
    }
    if (units == 0) {
        return std::nullopt;
    }
    const int bytes = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, buffer.data(), units, nullptr, 0,
                                            nullptr, nullptr);
    if (bytes <= 0) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(bytes), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, buffer.data(), units, text.data(), bytes,
                              nullptr, nullptr) != bytes) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<std::string> userDecimalMark()
{
    return readSetting(LOCALE_SDECIMAL);
}

std::optional<std::string> userListSeparator()
{
    return readSetting(LOCALE_SLIST);
}

} // namespace qtb::platform
