#include "userlocale.h"

#include <cstdlib>

#include <locale.h>

namespace testsupport {

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name)
{
    if (const char* old = std::getenv(name))
        old_ = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

bool localeExists(const std::string& name)
{
    const locale_t locale = ::newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return false;
    ::freelocale(locale);
    return true;
}

namespace {

// Made before the first test that asks for the folder starts (a CTest fixture), so no process
// ever reads a locale that another is still writing.
std::optional<ScopedEnvironment> localePathFor(const std::string& name)
{
    if (localeExists(name))
        return std::nullopt;
    return std::make_optional<ScopedEnvironment>("LOCPATH", QTB_TEST_LOCALE_DIR);
}

} // namespace

UserLocale::UserLocale(const std::string& name) : localePath_(localePathFor(name)), all_("LC_ALL", name) {}

bool UserLocale::available() const
{
    return localeExists("");
}

} // namespace testsupport
