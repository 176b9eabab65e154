// userlocale.h - the user's regional settings that CSV output falls back to.
#ifndef QTB_PLATFORM_USERLOCALE_H
#define QTB_PLATFORM_USERLOCALE_H

#include <optional>
#include <string>

namespace qtb::platform {

// The decimal mark (UTF-8) of the user's numeric locale, that of the C locale when the
// environment names a locale the system lacks; nullopt when it cannot be read.
std::optional<std::string> userDecimalMark();

// The user's list separator (UTF-8); nullopt when it cannot be read. Here: ";" when the decimal
// mark is "," and "," otherwise, as common desktop locales pair them.
std::optional<std::string> userListSeparator();

} // namespace qtb::platform

#endif
