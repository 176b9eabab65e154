// userlocale_posix.cpp - the user's numeric locale as the C library resolves it from the
// environment (LC_ALL, LC_NUMERIC, LANG), read without touching the process's global locale.
#include "platform/userlocale.h"

#include <cerrno>

#include <langinfo.h>
#include <locale.h>

namespace qtb::platform {

std::optional<std::string> userDecimalMark()
{
    const locale_t numeric = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (numeric == static_cast<locale_t>(0)) {
        // A locale that the environment names but the system lacks leaves the C library, and the
        // programs around it, in the C locale; its decimal mark is the point.
        if (errno == ENOMEM) {
            return std::nullopt;
        }
        return std::string(".");
    }
    const char* radix = ::nl_langinfo_l(RADIXCHAR, numeric);
    std::optional<std::string> mark;
    if (radix != nullptr && *radix != '\0') {
        mark = std::string(radix);
    }
    ::freelocale(numeric);
    return mark;
}

std::optional<std::string> userListSeparator()
{
    const std::optional<std::string> decimal = userDecimalMark();
    if (!decimal) {
        return std::nullopt;
    }
    return std::string(*decimal == "," ? ";" : ",");
}

} // namespace qtb::platform
