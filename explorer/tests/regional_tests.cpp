// The user's regional settings through the stand-in of the system call, and the fall-backs.
#include "regional.h"

#include "userlocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <locale.h>

using namespace explorer;

namespace {

// Sets LC_ALL for the test's process (each test runs in a process of its own) and restores it.
class Environment : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only a value that is set is kept: when LC_ALL is unset, saved_ stays empty, so TearDown
        // removes the variable rather than setting it to an empty string.
        if (const char* value = std::getenv("LC_ALL"))
            saved_ = value;
    }
    void TearDown() override
    {
        if (saved_)
            ::setenv("LC_ALL", saved_->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
        setLocaleInfoFunction(nullptr);
    }
    // LC_ALL as it was before the test, or empty when it was not set.
    std::optional<std::string> saved_;
};

using regional_settings = Environment;

} // namespace

TEST_F(regional_settings, c_locale_gives_a_point_and_a_comma)
{
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(userDecimalMark(), ".");
    EXPECT_EQ(userListSeparator(), ",");
}

TEST_F(regional_settings, are_read_anew_at_every_use)
{
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(userDecimalMark(), ".");
    EXPECT_EQ(userListSeparator(), ",");
    {
        // The guard changes the user locale only for its scope; the values read after it ends show
        // that the settings are not cached.
        const testsupport::UserLocale german("de_DE.UTF-8");
        if (!german.available())
            GTEST_SKIP() << "the de_DE.UTF-8 locale is neither installed nor made by the test setup";
        EXPECT_EQ(userDecimalMark(), ",");
        EXPECT_EQ(userListSeparator(), ";");
    }
    // LC_ALL names C.UTF-8 again.
    EXPECT_EQ(userDecimalMark(), ".");
}

TEST_F(regional_settings, a_locale_that_cannot_be_loaded_gives_the_fallbacks)
{
    ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    char16_t buffer[8] = {};
    // With a locale that cannot be loaded, both the size query and the read return 0. The user
    // functions still give a point and, unlike the C locale, a semicolon.
    EXPECT_EQ(getLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, 0), 0);
    EXPECT_EQ(getLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SLIST, buffer, 8), 0);
    EXPECT_EQ(userDecimalMark(), ".");
    EXPECT_EQ(userListSeparator(), ";");
}

TEST_F(regional_settings, size_query_counts_the_terminator_and_a_short_buffer_fails)
{
    ::setenv("LC_ALL", "C", 1);
    // A null buffer with size 0 asks for the size: one unit for the point plus one for the
    // terminator gives 2. A buffer of 1 unit is too short and gives 0.
    EXPECT_EQ(getLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, 0), 2);
    char16_t buffer[2] = {u'x', u'x'};
    EXPECT_EQ(getLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 1), 0);
    EXPECT_EQ(getLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 2), 2);
    EXPECT_EQ(buffer[0], u'.');
    EXPECT_EQ(buffer[1], 0);
    // An item number the function does not know gives 0.
    EXPECT_EQ(getLocaleInfo(LOCALE_USER_DEFAULT, 0x1234, nullptr, 0), 0);
}

TEST_F(regional_settings, system_answers_are_taken_as_the_two_calls_give_them)
{
    // Size known, but the read fails: fall-back.
    setLocaleInfoFunction([](uint32_t, uint32_t, char16_t*, int size) { return size == 0 ? 3 : 0; });
    EXPECT_EQ(userListSeparator(), ";");
    EXPECT_EQ(userDecimalMark(), ".");
    // An empty setting: fall-back.
    setLocaleInfoFunction([](uint32_t, uint32_t, char16_t* buffer, int size) {
        // Both calls return 1 and only the terminator is written, so the setting is empty.
        if (size > 0)
            buffer[0] = 0;
        return 1;
    });
    EXPECT_EQ(userListSeparator(), ";");
    // Any other text is taken unit by unit, several characters too.
    setLocaleInfoFunction([](uint32_t, uint32_t item, char16_t* buffer, int size) {
        const char16_t* value = item == LOCALE_SLIST ? u", " : u"\u00B7";
        // needed counts the terminator: u", " has two units, so 3 is returned.
        const int needed = static_cast<int>(std::char_traits<char16_t>::length(value)) + 1;
        if (size == 0)
            return needed;
        std::char_traits<char16_t>::copy(buffer, value, static_cast<size_t>(needed));
        return needed;
    });
    EXPECT_EQ(userListSeparator(), ", ");
    // U+00B7 comes back as its two UTF-8 bytes.
    EXPECT_EQ(userDecimalMark(), "\xC2\xB7");
}
