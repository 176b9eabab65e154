// The user's regional settings through the stand-in of the system call, and the fall-backs.
#include "regional.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

// Sets LC_ALL for the test's process (each test runs in a process of its own) and restores it.
class Environment : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        if (!localeFolder_.empty()) {
            ::unsetenv("LOCPATH");
            std::filesystem::remove_all(localeFolder_);
        }
    }
    static bool localeExists(const char* name)
    {
        const locale_t locale = ::newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
        if (locale == static_cast<locale_t>(nullptr))
            return false;
        ::freelocale(locale);
        return true;
    }
    std::optional<std::string> saved_;
    std::string localeFolder_;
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
    if (!localeExists("de_DE.UTF-8")) {
        // Compile the German locale into a folder of the test's own and let the C library look
        // there (LOCPATH); nothing of the system changes.
        const std::string folder = ::testing::TempDir() + "explorer_regional_locales_" + std::to_string(::getpid());
        const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder
            + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "the de_DE.UTF-8 locale is neither installed nor can be made";
        ::setenv("LOCPATH", folder.c_str(), 1);
        localeFolder_ = folder;
    }
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(userDecimalMark(), ",");
    EXPECT_EQ(userListSeparator(), ";");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(userDecimalMark(), ".");
}

TEST_F(regional_settings, a_locale_that_cannot_be_loaded_gives_the_fallbacks)
{
    ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    char16_t buffer[8] = {};
    EXPECT_EQ(getLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, 0), 0);
    EXPECT_EQ(getLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SLIST, buffer, 8), 0);
    EXPECT_EQ(userDecimalMark(), ".");
    EXPECT_EQ(userListSeparator(), ";");
}

TEST_F(regional_settings, size_query_counts_the_terminator_and_a_short_buffer_fails)
{
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(getLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, 0), 2);
    char16_t buffer[2] = {u'x', u'x'};
    EXPECT_EQ(getLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 1), 0);
    EXPECT_EQ(getLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 2), 2);
    EXPECT_EQ(buffer[0], u'.');
    EXPECT_EQ(buffer[1], 0);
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
        if (size > 0)
            buffer[0] = 0;
        return 1;
    });
    EXPECT_EQ(userListSeparator(), ";");
    // Any other text is taken unit by unit, several characters too.
    setLocaleInfoFunction([](uint32_t, uint32_t item, char16_t* buffer, int size) {
        const char16_t* value = item == LOCALE_SLIST ? u", " : u"\u00B7";
        const int needed = static_cast<int>(std::char_traits<char16_t>::length(value)) + 1;
        if (size == 0)
            return needed;
        std::char_traits<char16_t>::copy(buffer, value, static_cast<size_t>(needed));
        return needed;
    });
    EXPECT_EQ(userListSeparator(), ", ");
    EXPECT_EQ(userDecimalMark(), "\xC2\xB7");
}
