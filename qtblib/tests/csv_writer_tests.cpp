// Tests of the CSV writer: separator and decimal mark, header, gathered output on disk.
#include "common.h"
#include "csv.h"
#include "csv_test_util.h"
#include "platform/filestream.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include <sys/resource.h>

using namespace qtb;
using csvtest::exampleBar;
using csvtest::expectedHeader;
using csvtest::expectedLine;
using csvtest::readText;
using csvtest::tempPath;

// glibc's newlocale keeps the list it splits LOCPATH into, once per call under a LOCPATH; that
// is no fault of the library's, so leak checking in sanitizer builds passes over it.
extern "C" const char* __lsan_default_suppressions()
{
    // Each suppression is "leak:" followed by a function name, ending with a newline.
    return "leak:__argz_add_sep\n";
}

namespace {

// Returns the QTBError's code, or QTB_SUCCESS if the action returns normally. Other exceptions
// pass through and fail the test.
uint32_t codeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const QTBError& error) {
        return error.code();
    }
    return QTB_SUCCESS;
}

} // namespace

TEST(csv_separators, explicit_texts_are_taken_as_utf8)
{
    struct Case {
        const char16_t* separator;
        const char16_t* mark;
        const char* expectedSeparator;
        const char* expectedMark;
    };
    const Case cases[] = {
        {u";", u",", ";", ","},
        {u", ", u".", ", ", "."},
        {u"\t", u"::", "\t", "::"},
        {u"\u20AC", u".", "\xE2\x82\xAC", "."},
        {u"|", u"\U0001F600", "|", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        // The separators are converted from UTF-16 to UTF-8. A BMP character such as U+20AC
        // becomes three bytes, and a surrogate pair becomes four.
        const CsvSeparators resolved = resolveCsvSeparators(c.separator, c.mark);
        EXPECT_EQ(resolved.separator, c.expectedSeparator);
        EXPECT_EQ(resolved.decimalMark, c.expectedMark);
    }
}

TEST(csv_separators, a_shared_byte_is_refused_with_10016)
{
    struct Case {
        const char16_t* separator;
        const char16_t* mark;
    };
    // Any single shared byte counts, not just equal texts: ":" appears inside "::", "b" ends both
    // "ab" and "xb", and the space is in both " ;" and ", ".
    const Case cases[] = {
        {u",", u","},  {u"\u20AC", u"\u2026"}, // E2 82 AC and E2 80 A6 share E2
        {u":", u"::"}, {u"ab", u"xb"},         {u" ;", u", "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codeOf([&] { resolveCsvSeparators(c.separator, c.mark); }),
                  QTB_ERROR_INVALID_CSV_PARAMETERS);
    }
}

TEST(csv_separators, ill_formed_utf16_fails_without_a_code)
{
    // A lone high surrogate before the terminator throws std::invalid_argument, not QTBError. That
    // is why EXPECT_THROW is used instead of codeOf.
    const char16_t unpaired[] = {u';', 0xD800, 0};
    EXPECT_THROW(resolveCsvSeparators(unpaired, u","), std::invalid_argument);
    EXPECT_THROW(resolveCsvSeparators(u";", unpaired), std::invalid_argument);
}

// The user's settings, under real locales.
class csv_user_locale : public csvtest::UserLocaleTest {};

TEST_F(csv_user_locale, c_utf8_gives_comma_and_point_for_null_or_empty_arguments)
{
    use("C.UTF-8");
    // A null pointer and an empty text both mean "take it from the locale".
    for (const char16_t* missing : {static_cast<const char16_t*>(nullptr), u""}) {
        const CsvSeparators resolved = resolveCsvSeparators(missing, missing);
        EXPECT_EQ(resolved.separator, ",");
        EXPECT_EQ(resolved.decimalMark, ".");
    }
    // Only the missing argument comes from the locale; the explicit ";" is kept.
    EXPECT_EQ(resolveCsvSeparators(u";", nullptr).decimalMark, ".");
}

TEST_F(csv_user_locale, german_gives_semicolon_and_comma)
{
    use("de_DE.UTF-8");
    const CsvSeparators resolved = resolveCsvSeparators(nullptr, u"");
    EXPECT_EQ(resolved.separator, ";");
    EXPECT_EQ(resolved.decimalMark, ",");
}

TEST_F(csv_user_locale, german_decimal_mark_and_explicit_comma_share_a_byte)
{
    use("de_DE.UTF-8");
    // The locale supplies "," as the mark, which collides with the explicit "," separator.
    EXPECT_EQ(codeOf([] { resolveCsvSeparators(u",", nullptr); }), QTB_ERROR_INVALID_CSV_PARAMETERS);
}

TEST(csv_separators, a_locale_the_system_lacks_gives_those_of_the_c_locale)
{
    // LC_ALL names a locale that is not installed, so the C locale's "," and "." are used. The
    // explicit ";" and "," share no byte and are accepted.
    csvtest::ScopedEnvironment all("LC_ALL", "xx_NOWHERE.UTF-8");
    const CsvSeparators resolved = resolveCsvSeparators(nullptr, nullptr);
    EXPECT_EQ(resolved.separator, ",");
    EXPECT_EQ(resolved.decimalMark, ".");
    EXPECT_EQ(resolveCsvSeparators(u";", u",").decimalMark, ",");
}

TEST(csv_header, column_names_in_the_callers_language)
{
    struct Case {
        uint16_t language;
        const char* separator;
        std::string text;
    };
    // Languages 1033 and 0 both give the names expectedHeader spells. 1031 gives empty names,
    // leaving only the six separators and CR LF.
    const Case cases[] = {
        {1033, ";", expectedHeader(";")},
        {0, ";", expectedHeader(";")},
        {0, ", ", expectedHeader(", ")},
        {1031, ";", ";;;;;;\r\n"}, // the table has no German texts
    };
    for (const Case& c : cases) {
        const std::string path = tempPath("header.csv");
        {
            CsvOutput output(path);
            writeCsvHeader(output, c.separator, c.language);
            output.flush();
        }
        EXPECT_EQ(readText(path), c.text) << c.language;
    }
}

TEST(csv_output, bar_lines_reach_the_file_exactly)
{
    const std::string path = tempPath("lines.csv");
    std::string expected = expectedHeader(";");
    {
        CsvOutput output(path);
        writeCsvHeader(output, ";", 1033);
        // Enough lines to fill the gathering buffer several times.
        for (uint32_t i = 0; i < 20000; ++i) {
            QTBRates bar = exampleBar(1540995900 + 60 * i);
            bar.close += i * 1e-5;
            bar.volume = i;
            writeCsvLine(output, bar, ";", ",", 5);
            expected += expectedLine(bar, ";", ",", 5);
        }
        output.flush();
    }
    EXPECT_EQ(readText(path), expected);
}

TEST(csv_output, lines_gathered_when_the_call_ends_by_a_failure_are_written)
{
    const std::string path = tempPath("unflushed.csv");
    {
        CsvOutput output(path);
        writeCsvHeader(output, ",", 0);
        writeCsvLine(output, exampleBar(), ",", ".", 2);
        // No flush: the output ends as it does when a parse fails.
    }
    EXPECT_EQ(readText(path), expectedHeader(",") + "2018.10.31 14:25,1.12,1.12,1.12,1.12,57,3\r\n");
}

TEST(csv_output, separators_longer_than_the_buffer_make_it_grow)
{
    const std::string path = tempPath("long.csv");
    // A 300 KiB separator makes one header about 1.8 MB, larger than the gathering buffer.
    const std::string separator(300 * 1024, '|');
    {
        CsvOutput output(path);
        writeCsvHeader(output, separator, 0);
        writeCsvLine(output, exampleBar(), separator, ".", 5);
        writeCsvLine(output, exampleBar(), separator, ".", 5);
        output.flush();
    }
    EXPECT_EQ(readText(path), expectedHeader(separator) + expectedLine(exampleBar(), separator, ".", 5) +
                                  expectedLine(exampleBar(), separator, ".", 5));
}

TEST(csv_output, paths_that_cannot_be_created_fail_with_10001)
{
    const std::string directory = testing::TempDir();
    const std::string missingFolder = tempPath("no-such-folder") + "/out.csv";
    // The temp folder itself, a file in a folder that does not exist, and an empty path all fail
    // while the output is being constructed.
    for (const std::string& path : {directory, missingFolder, std::string()}) {
        EXPECT_EQ(codeOf([&] { CsvOutput output(path); }), QTB_ERROR_FILE_ACCESS) << path;
    }
}

TEST(csv_output, an_existing_file_is_emptied_when_opened)
{
    const std::string path = tempPath("old.csv");
    csvtest::writeText(path, "old content\r\n");
    {
        // Opening alone truncates the file, even when nothing is written.
        CsvOutput output(path);
    }
    EXPECT_EQ(readText(path), "");
}

TEST(csv_output, a_device_that_takes_nothing_fails_with_10007)
{
    // On Linux, /dev/full rejects every write with ENOSPC, so the first flush already fails.
    CsvOutput output("/dev/full");
    writeCsvHeader(output, ";", 0);
    EXPECT_EQ(codeOf([&] { output.flush(); }), QTB_ERROR_WRITE);
    // Once failed, nothing more is written and every flush reports the failure.
    writeCsvLine(output, exampleBar(), ";", ",", 5);
    EXPECT_EQ(codeOf([&] { output.flush(); }), QTB_ERROR_WRITE);
}

// A file size limit lets the file take only part of a block, as a full disk does.
class csv_output_limited : public testing::Test {
protected:
    void SetUp() override
    {
        // SIGXFSZ is ignored so that passing RLIMIT_FSIZE makes write fail instead of ending the
        // process. TearDown restores both the old handler and the old limit.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit_), 0);
    }
    void TearDown() override
    {
        ::setrlimit(RLIMIT_FSIZE, &oldLimit_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    void limitFileSize(rlim_t bytes)
    {
        // Copying the old limit keeps the hard limit; only the soft limit is lowered.
        rlimit limit = oldLimit_;
        limit.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    rlimit oldLimit_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

TEST_F(csv_output_limited, a_partly_written_block_is_cut_back_to_its_last_whole_line)
{
    const std::string path = tempPath("limited.csv");
    const std::string header = expectedHeader(";");
    const std::string line = expectedLine(exampleBar(), ";", ",", 5);
    const std::size_t wholeLines = 100;
    limitFileSize(header.size() + wholeLines * line.size() + line.size() / 2);
    CsvOutput output(path);
    writeCsvHeader(output, ";", 0);
    for (int i = 0; i < 1000; ++i) {
        writeCsvLine(output, exampleBar(), ";", ",", 5);
    }
    EXPECT_EQ(codeOf([&] { output.flush(); }), QTB_ERROR_WRITE);
    std::string expected = header;
    for (std::size_t i = 0; i < wholeLines; ++i) {
        expected += line;
    }
    EXPECT_EQ(readText(path), expected);
}
