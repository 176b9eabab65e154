// The user's regional settings in tests: environment variables set for a while, and locales that
// the system may lack (POSIX).
#ifndef QTB_TESTS_SUPPORT_USERLOCALE_H
#define QTB_TESTS_SUPPORT_USERLOCALE_H

#include <optional>
#include <string>

namespace testsupport {

// Sets an environment variable for the life of the object and then restores it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The user's regional settings for the life of the object, chosen as a user chooses them: LC_ALL
// names the locale. One the system lacks is taken from the folder that the test setup fills with
// localedef (tests/support/make-locale, before the tests that ask for it), where the C library is
// told to look (LOCPATH); nothing of the system changes.
class UserLocale {
public:
    explicit UserLocale(const std::string& name);

    // Whether the C library can load the locale now (false when it is neither installed nor made).
    bool available() const;

private:
    std::optional<ScopedEnvironment> localePath_;
    ScopedEnvironment all_;
};

// Whether the C library can load the numeric part of the locale name (empty: the environment's).
bool localeExists(const std::string& name);

} // namespace testsupport

#endif
