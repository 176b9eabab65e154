// Tests of the message table and its lookups, QTBError, text conversion and the locale stand-in.
#include "stringtable.h"

#include "engine_test_util.h"
#include "platform/module.h"
#include "platform/userlocale.h"

#include <cstdlib>

using namespace enginetest;

namespace {

// Looks code up into a buffer pre-filled with 'x' units; returns the result and the text.
std::pair<uint32_t, std::u16string> lookup(uint32_t code, uint16_t language = 0)
{
    // 128 units leave room for the longest message, which takes 87 units with its terminator, as
    // checked below.
    char16_t buffer[128];
    // The 'x' fill shows afterwards whether a failed lookup wrote anything.
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    const uint32_t result = getErrorMessage(code, language, buffer);
    if (result != QTB_SUCCESS) {
        for (char16_t unit : buffer) {
            EXPECT_EQ(unit, u'x') << "buffer touched by a failed lookup of " << code;
        }
        return {result, {}};
    }
    // The text is read up to its terminator, so a successful lookup must write one.
    return {result, std::u16string(buffer)};
}

} // namespace

TEST(messages, every_code_has_its_exact_text)
{
    const std::pair<uint32_t, const char16_t*> table[] = {
        {QTB_SUCCESS, u"Success."},
        {QTB_ERROR_UNKNOWN, u"Unknown error."},
        {QTB_ERROR_FILE_NOT_FOUND, u"The specified file doesn't exists."},
        {QTB_ERROR_FILE_ACCESS, u"Couldn't access the specified file."},
        {QTB_ERROR_NOT_READABLE, u"The specified file is not readable."},
        {QTB_ERROR_NOT_WRITABLE, u"The specified file is not writeable."},
        {QTB_ERROR_NOT_SEEKABLE, u"The specified file is not seekable."},
        {QTB_ERROR_INVALID_HEADER, u"The specified file doesn't have a valid header."},
        {QTB_ERROR_READ, u"Read error."},
        {QTB_ERROR_WRITE, u"Write error."},
        {QTB_ERROR_SEEK, u"Seek error."},
        {QTB_ERROR_END_OF_FILE, u"The end of file has been reached."},
        {QTB_ERROR_INVALID_HISTORY_FILE, u"Invalid history file."},
        {QTB_ERROR_INVALID_HANDLE, u"Invalid file handle."},
        {QTB_ERROR_INVALID_INDEX, u"Invalid index."},
        {QTB_ERROR_INVALID_PROPERTY, u"Invalid property."},
        {QTB_ERROR_INVALID_SEPARATOR, u"Invalid separator."},
        {QTB_ERROR_INVALID_DECIMAL_MARK, u"Invalid decimal mark."},
        {QTB_ERROR_INVALID_CSV_PARAMETERS,
         u"Invalid CSV parameters. Separator might have character(s) in common with decimal mark."},
        {QTB_ERROR_HISTORY_NOT_LOADED, u"History has not been previously loaded."},
        {QTB_ERROR_HISTORY_EMPTY, u"History cache is empty."},
        {QTB_ERROR_INVALID_PERIOD, u"Invalid period."},
        {QTB_ERROR_CORRUPT_RATES,
         u"Corrupt rates detected. Either the time, low and high values are invalid."},
        {QTB_ERROR_INVALID_PARSING_OPTION, u"Invalid parsing option."},
        {QTB_ERROR_INVALID_TRANSACTION_CALL,
         u"Invalid transaction call. Could not begin or commit a transaction."},
        {QTB_ERROR_INVALID_TRANSACTION_OPERATION, u"Invalid transaction operation."},
        {1000, u"Time"},
        {1001, u"Open"},
        {1002, u"High"},
        {1003, u"Low"},
        {1004, u"Close"},
        {1005, u"Volume"},
        {1006, u"Spread"},
    };
    for (const auto& [code, text] : table) {
        // Every code is checked in language 0 and in 1033, and both must give the same English
        // text.
        for (const uint16_t language : {uint16_t{0}, uint16_t{1033}}) {
            const auto [result, message] = lookup(code, language);
            EXPECT_EQ(result, QTB_SUCCESS) << code;
            EXPECT_TRUE(message == text) << code;
        }
    }
    // The longest: 87 units with the terminator.
    EXPECT_EQ(lookup(QTB_ERROR_INVALID_CSV_PARAMETERS).second.size(), 86u);
}

TEST(messages, code_2_is_answered_without_the_table)
{
    // The result itself is QTB_ERROR_NO_MESSAGE, so the lookup counts as failed and the buffer
    // must stay untouched.
    EXPECT_EQ(lookup(QTB_ERROR_NO_MESSAGE).first, QTB_ERROR_NO_MESSAGE);
}

TEST(messages, ids_of_a_block_without_text_are_empty)
{
    // Ids come in blocks of 16, and each of these shares its block with ids that have text. 3 and
    // 15 share one with 0 to 14, 992 to 999 and 1007 with 1000 to 1006, and 10024 and 10031 with
    // codes such as 10019.
    for (const uint32_t code : {3u, 15u, 992u, 999u, 1007u, 10024u, 10031u}) {
        const auto [result, message] = lookup(code);
        EXPECT_EQ(result, QTB_SUCCESS) << code;
        EXPECT_TRUE(message.empty()) << code;
    }
}

TEST(messages, ids_without_a_block_and_other_languages_find_nothing)
{
    // Each of these lies in a block with no texts at all. For example, 16 comes just after 0 to
    // 15, 991 just before 992, 1008 just after 1007, and 10032 just after 10031.
    for (const uint32_t code : {16u, 991u, 1008u, 9999u, 10032u, 1048575u, 0xFFFFFFFFu}) {
        EXPECT_EQ(lookup(code).first, QTB_ERROR_NO_MESSAGE) << code;
    }
    // 1031 is a language the table does not hold, so even a code that has text finds nothing.
    EXPECT_EQ(lookup(QTB_ERROR_INVALID_HANDLE, 1031).first, QTB_ERROR_NO_MESSAGE);
}

TEST(messages, the_block_id_wraps_at_65536)
{
    // 1048576 is 16 × 65536, so the code moves up exactly 65536 blocks. Once the block number
    // wraps at 65536, it lands on the same place of the same block.
    const auto [result, message] = lookup(1048576 + QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(result, QTB_SUCCESS);
    EXPECT_TRUE(message == u"Invalid file handle.");
}

TEST(messages, loadString_returns_utf8_or_nothing)
{
    // loadString converts the table text to UTF-8. It returns an empty string for an empty entry,
    // a missing block and an unknown language alike, so an empty result cannot tell these apart.
    EXPECT_EQ(loadString(platform::moduleHandle, 1000, 0), "Time");
    EXPECT_EQ(loadString(platform::moduleHandle, 1006, 1033), "Spread");
    EXPECT_EQ(loadString(platform::moduleHandle, 1007, 0), "");
    EXPECT_EQ(loadString(platform::moduleHandle, 2000, 0), "");
    // Unlike getErrorMessage, loadString gives a text for QTB_ERROR_NO_MESSAGE.
    EXPECT_EQ(loadString(platform::moduleHandle, QTB_ERROR_NO_MESSAGE, 0), "Can't get error message.");
    EXPECT_EQ(loadString(platform::moduleHandle, 1000, 1031), "");
}

TEST(qtb_error, carries_its_code_and_message)
{
    const QTBError error(QTB_ERROR_INVALID_PERIOD);
    EXPECT_EQ(error.code(), QTB_ERROR_INVALID_PERIOD);
    // The code is printed in decimal, here 10019.
    EXPECT_STREQ(error.what(), "QTB Error (10019)");
    // Read through the std::runtime_error base, what() gives the same text.
    const std::runtime_error& base = error;
    EXPECT_STREQ(base.what(), "QTB Error (10019)");
}

TEST(text, utf16_and_utf8_round_trip)
{
    const std::u16string text = u"EURUSD \u00e9\u20ac \U0001F600";
    EXPECT_EQ(toUtf8(text), "EURUSD \xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80");
    // The round trip returns the very same units, the character outside the basic plane included.
    EXPECT_EQ(toUtf16(toUtf8(text)), text);
    // A null pointer converts to an empty string instead of failing.
    EXPECT_EQ(toUtf8(static_cast<const char16_t*>(nullptr)), "");
    // The pointer form stops at the first null unit, so "cd" is dropped.
    EXPECT_EQ(toUtf8(u"ab\0cd"), "ab");
}

TEST(text, unpaired_surrogates_and_bad_utf8_are_refused)
{
    // Each case is refused with std::invalid_argument rather than replaced: lone surrogates in
    // UTF-16 here, malformed sequences in UTF-8 below.
    EXPECT_THROW(toUtf8(std::u16string(1, char16_t(0xD800))), std::invalid_argument);
    EXPECT_THROW(toUtf8(std::u16string{char16_t(0xDC00), u'a'}), std::invalid_argument);
    EXPECT_THROW(toUtf8(std::u16string{char16_t(0xD800), u'a'}), std::invalid_argument);
    EXPECT_THROW(toUtf16("\xC3"), std::invalid_argument);
    EXPECT_THROW(toUtf16("\xC0\x80"), std::invalid_argument);     // overlong
    EXPECT_THROW(toUtf16("\xED\xA0\x80"), std::invalid_argument); // a surrogate
    EXPECT_THROW(toUtf16("\xFF"), std::invalid_argument);
}

TEST(user_locale, decimal_mark_follows_the_numeric_locale)
{
    const char* saved = std::getenv("LC_ALL");
    // The value is copied now because the setenv calls below may change what saved points to.
    const std::string restore = saved ? saved : "";
    ::setenv("LC_ALL", "C", 1);
    // In the C locale the decimal mark is "." and the list separator is ",".
    EXPECT_EQ(platform::userDecimalMark(), std::optional<std::string>("."));
    EXPECT_EQ(platform::userListSeparator(), std::optional<std::string>(","));
    // Not installed anywhere: the C library stays in the C locale, and so do the settings.
    ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    EXPECT_EQ(platform::userDecimalMark(), std::optional<std::string>("."));
    EXPECT_EQ(platform::userListSeparator(), std::optional<std::string>(","));
    // LC_ALL is restored, or removed if it was unset, so later tests run under the environment
    // they started with.
    if (saved) {
        ::setenv("LC_ALL", restore.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
}
