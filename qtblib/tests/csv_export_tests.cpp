// Tests of the three CSV exports through the C interface, with the bytes they leave on disk.
#include "csv_test_util.h"
#include "mkhistory.h"
#include "qtb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using csvtest::exampleBar;
using csvtest::expectedCsv;
using csvtest::expectedHeader;
using csvtest::readText;
using csvtest::tempPath;

namespace {

// The program links libqtb.so only, so UTF-16 comes from the standard library here.
std::u16string u16(const std::string& text)
{
    // std::filesystem::path converts from the narrow string to UTF-16. This keeps the test free of
    // the library's own converters.
    return std::filesystem::path(text).u16string();
}

// A history file of count bars from mkhistory under a unique temp path.
struct Fixture {
    std::string path;
    mkhistory::History history;
};

// `options` is taken by value, so `count` can be overridden without touching the caller's copy.
// mkhistory::write writes the bytes to `path` and returns the History they came from.
Fixture makeHistory(uint32_t count, const std::string& name = "history.qtb", mkhistory::Options options = {})
{
    options.count = count;
    const std::string path = tempPath(name);
    return {path, mkhistory::write(options, path)};
}

// An open handle, closed at the end of the test.
class OpenFile {
public:
    explicit OpenFile(const std::string& path)
    {
        // A failed open is only reported, so the test goes on with handle 0. The destructor then
        // closes handle 0 as well.
        EXPECT_EQ(QTBOpenFile(u16(path).c_str(), &handle_), 0u) << path;
    }
    ~OpenFile() { QTBCloseFile(handle_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    uint32_t handle() const { return handle_; }

private:
    uint32_t handle_ = 0;
};

// The bars a QTBLoadHistory at period delivers, read back with QTBGetRates.
std::vector<QTBRates> loadedBars(uint32_t handle, uint32_t period, uint32_t skip = 0, uint32_t maxCount = 0)
{
    // `loaded` starts at 0, so a failing load yields an empty vector rather than garbage reads.
    uint32_t loaded = 0;
    EXPECT_EQ(QTBLoadHistory(handle, period, skip, maxCount, &loaded), 0u);
    std::vector<QTBRates> bars(loaded);
    for (uint32_t i = 0; i < loaded; ++i) {
        EXPECT_EQ(QTBGetRates(handle, i, &bars[i]), 0u);
    }
    return bars;
}

// Pairs the export's return code with the bar count it reported through its out-parameter.
struct Export {
    uint32_t result;
    uint32_t exported;
};

Export toCsv(const std::string& path, const std::string& csvPath, const char16_t* separator,
             const char16_t* mark, uint32_t period = 1, uint32_t skip = 0, uint32_t maxCount = 0,
             uint16_t language = 0)
{
    // `exported` is primed with 12345, so a test can tell that QTB2CSV overwrote it, for example
    // with 0 on a failure.
    Export e{0, 12345};
    // QTB2CSV takes the language before period, skip and maxCount, unlike the order of toCsv's own
    // parameters.
    e.result = QTB2CSV(u16(path).c_str(), u16(csvPath).c_str(), separator, mark, language, period, skip,
                       maxCount, &e.exported);
    return e;
}

} // namespace

TEST(csv_qtb2csv, example_bar_gives_the_exact_lines)
{
    struct Case {
        uint32_t precision;
        const char16_t* separator;
        const char16_t* mark;
        const char* text;
    };
    // Precision sets the number of digits after the mark: with 2, 1.12345 prints as 1,12 or 1.12.
    // Precision 0 prints five digits with trailing zeros dropped, so 1.12390 becomes 1,1239 and
    // 1.12000 becomes 1,12. Both the separator (", ") and the mark ("::") may span several
    // characters.
    const Case cases[] = {
        {5, u";", u",",
         "Time;Open;High;Low;Close;Volume;Spread\r\n"
         "2018.10.31 14:25;1,12345;1,12390;1,12000;1,12301;57;3\r\n"},
        {2, u",", u".",
         "Time,Open,High,Low,Close,Volume,Spread\r\n"
         "2018.10.31 14:25,1.12,1.12,1.12,1.12,57,3\r\n"},
        {0, u";", u",",
         "Time;Open;High;Low;Close;Volume;Spread\r\n"
         "2018.10.31 14:25;1,12345;1,1239;1,12;1,12301;57;3\r\n"},
        {1, u", ", u".",
         "Time, Open, High, Low, Close, Volume, Spread\r\n"
         "2018.10.31 14:25, 1.1, 1.1, 1.1, 1.1, 57, 3\r\n"},
        {2, u";", u"::",
         "Time;Open;High;Low;Close;Volume;Spread\r\n"
         "2018.10.31 14:25;1::12;1::12;1::12;1::12;57;3\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = mkhistory::header("EURUSD", c.precision);
        mkhistory::appendBar(bytes, {0x84, 0x88, 0x18, 0x01}, exampleBar());
        const std::string path = tempPath("example.qtb");
        mkhistory::writeFile(path, bytes);
        const std::string csvPath = tempPath("example.csv");
        const Export e = toCsv(path, csvPath, c.separator, c.mark);
        EXPECT_EQ(e.result, 0u);
        EXPECT_EQ(e.exported, 1u);
        EXPECT_EQ(readText(csvPath), c.text) << "precision " << c.precision;
    }
}

// Bytes from 3000 bars must match expectedCsv, which formats the same bars with printf.
TEST(csv_qtb2csv, whole_file_at_period_1_matches_printf_byte_for_byte)
{
    const Fixture file = makeHistory(3000);
    const std::string csvPath = tempPath("whole.csv");
    const Export e = toCsv(file.path, csvPath, u";", u",");
    EXPECT_EQ(e.result, 0u);
    EXPECT_EQ(e.exported, 3000u);
    EXPECT_EQ(readText(csvPath), expectedCsv(file.history.bars, ";", ",", 5));
}

TEST(csv_qtb2csv, aggregated_bars_are_those_a_load_delivers)
{
    const Fixture file = makeHistory(1000);
    std::vector<QTBRates> bars;
    {
        OpenFile open(file.path);
        bars = loadedBars(open.handle(), 60, 2, 10);
    }
    const std::string csvPath = tempPath("hours.csv");
    const Export e = toCsv(file.path, csvPath, u"\t", u".", 60, 2, 10);
    EXPECT_EQ(e.result, 0u);
    EXPECT_EQ(e.exported, 10u);
    EXPECT_EQ(readText(csvPath), expectedCsv(bars, "\t", ".", 5));
}

TEST(csv_qtb2csv, checks_before_the_output_leave_csv_path_untouched)
{
    const Fixture file = makeHistory(10);
    std::vector<uint8_t> badVersion = file.history.bytes;
    // Overwrites the first u32 of the header with 500, which the library must reject as a bad
    // version.
    mkhistory::putU32(badVersion, 0, 500);
    const std::string badPath = tempPath("bad.qtb");
    mkhistory::writeFile(badPath, badVersion);
    const std::string missingSource = tempPath("missing.qtb");
    // A lone low surrogate cannot be decoded as UTF-16.
    const char16_t unpaired[] = {u';', 0xDC00, 0};

    struct Case {
        const char* what;
        std::string source;
        const char16_t* separator;
        const char16_t* mark;
        uint32_t period;
        uint32_t code;
    };
    // Every case fails before the output is opened, so the "kept" text written beforehand must
    // survive. `exported` must still be reset to 0.
    const Case cases[] = {
        {"period 0", missingSource, u";", u",", 0, QTB_ERROR_INVALID_PERIOD},
        {"comma twice", file.path, u",", u",", 1, QTB_ERROR_INVALID_CSV_PARAMETERS},
        {"shared byte of different characters", file.path, u"\u20AC", u"\u2026", 1,
         QTB_ERROR_INVALID_CSV_PARAMETERS},
        {"separator not UTF-16", file.path, unpaired, u",", 1, QTB_ERROR_UNKNOWN},
        {"version 500", badPath, u";", u",", 1, QTB_ERROR_INVALID_HEADER},
    };
    for (const Case& c : cases) {
        const std::string csvPath = tempPath("kept.csv");
        csvtest::writeText(csvPath, "kept\r\n");
        const Export e = toCsv(c.source, csvPath, c.separator, c.mark, c.period);
        EXPECT_EQ(e.result, c.code) << c.what;
        EXPECT_EQ(e.exported, 0u) << c.what;
        EXPECT_EQ(readText(csvPath), "kept\r\n") << c.what;
    }
    // Period 0 is refused before the source is opened, which would have created it.
    EXPECT_FALSE(csvtest::exists(missingSource));
}

TEST(csv_qtb2csv, outputs_that_cannot_be_written_fail)
{
    const Fixture file = makeHistory(100);
    struct Case {
        std::string csvPath;
        uint32_t code;
    };
    // A directory and a path in a missing folder cannot be opened at all. /dev/full opens, but
    // every write to it fails.
    const Case cases[] = {
        {testing::TempDir(), QTB_ERROR_FILE_ACCESS},                      // a directory
        {tempPath("no-such-folder") + "/out.csv", QTB_ERROR_FILE_ACCESS}, // a missing folder
        {"/dev/full", QTB_ERROR_WRITE},                                   // takes no byte
    };
    for (const Case& c : cases) {
        const Export e = toCsv(file.path, c.csvPath, u";", u",");
        EXPECT_EQ(e.result, c.code) << c.csvPath;
        EXPECT_EQ(e.exported, 0u) << c.csvPath;
    }
    // A csvPath that is not UTF-16 fails before anything is created.
    const char16_t unpaired[] = {u'x', 0xD800, 0};
    uint32_t exported = 7;
    EXPECT_EQ(QTB2CSV(u16(file.path).c_str(), unpaired, u";", u",", 0, 1, 0, 0, &exported),
              QTB_ERROR_UNKNOWN);
    EXPECT_EQ(exported, 0u);
}

// Four threads export the same 20,000-bar source to separate files at once. Each output must equal
// the single-threaded expectation.
TEST(csv_qtb2csv, runs_on_several_threads_at_once)
{
    const Fixture file = makeHistory(20000);
    const std::string expected = expectedCsv(file.history.bars, ";", ",", 5);
    constexpr int threads = 4;
    std::vector<std::string> csvPaths;
    for (int i = 0; i < threads; ++i) {
        csvPaths.push_back(tempPath("thread" + std::to_string(i) + ".csv"));
    }
    std::vector<Export> results(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] { results[i] = toCsv(file.path, csvPaths[i], u";", u","); });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (int i = 0; i < threads; ++i) {
        EXPECT_EQ(results[i].result, 0u);
        EXPECT_EQ(results[i].exported, 20000u);
        EXPECT_EQ(readText(csvPaths[i]), expected) << "thread " << i;
    }
}

// Languages 0 and 1033 must give the same English header line.
TEST(csv_qtb2csv, header_in_languages_0_and_1033)
{
    const Fixture file = makeHistory(1);
    for (uint16_t language : {0, 1033}) {
        const std::string csvPath = tempPath("language.csv");
        EXPECT_EQ(toCsv(file.path, csvPath, u";", u",", 1, 0, 0, language).result, 0u);
        EXPECT_EQ(readText(csvPath), expectedCsv(file.history.bars, ";", ",", 5)) << language;
    }
}

// The user's separator and decimal mark when the arguments are null, under real locales.
class csv_export_user_locale : public csvtest::UserLocaleTest {};

// Under C.UTF-8, a null separator and an empty mark both fall back to the locale's comma separator
// and decimal point.
TEST_F(csv_export_user_locale, c_utf8_writes_commas_and_points)
{
    use("C.UTF-8");
    const Fixture file = makeHistory(50);
    const std::string csvPath = tempPath("c.csv");
    EXPECT_EQ(toCsv(file.path, csvPath, nullptr, u"").result, 0u);
    EXPECT_EQ(readText(csvPath), expectedCsv(file.history.bars, ",", ".", 5));
}

// The German decimal comma makes the default separator a semicolon.
TEST_F(csv_export_user_locale, german_writes_semicolons_and_decimal_commas)
{
    use("de_DE.UTF-8");
    const Fixture file = makeHistory(50);
    const std::string csvPath = tempPath("de.csv");
    EXPECT_EQ(toCsv(file.path, csvPath, nullptr, nullptr).result, 0u);
    EXPECT_EQ(readText(csvPath), expectedCsv(file.history.bars, ";", ",", 5));
    // An explicit comma meets the German decimal comma.
    const std::string refused = tempPath("refused.csv");
    // An explicit comma collides with the locale's decimal comma. The export is refused before the
    // CSV file is created.
    EXPECT_EQ(toCsv(file.path, refused, u",", nullptr).result, QTB_ERROR_INVALID_CSV_PARAMETERS);
    EXPECT_FALSE(csvtest::exists(refused));
}

// A locale that the environment names but the system lacks leaves the C library in the C
// locale; the exports' defaults follow it, as the program's do.
TEST(csv_export_unknown_locale, every_export_writes_commas_and_points)
{
    // LC_ALL and LC_NUMERIC are emptied so that LANG decides. The xx_YY locale is missing, so the
    // C locale applies.
    const csvtest::ScopedEnvironment all("LC_ALL", ""), numeric("LC_NUMERIC", "");
    const csvtest::ScopedEnvironment lang("LANG", "xx_YY");
    const Fixture file = makeHistory(50);
    const std::string expected = expectedCsv(file.history.bars, ",", ".", 5);
    const std::string converted = tempPath("converted.csv");
    EXPECT_EQ(toCsv(file.path, converted, nullptr, nullptr).result, 0u);
    EXPECT_EQ(readText(converted), expected);

    OpenFile open(file.path);
    const std::string parsed = tempPath("parsed.csv");
    uint32_t exported = 0;
    // This export parses the file through the open handle. Here the separator is null and the mark
    // is empty.
    EXPECT_EQ(QTBExportCSV(open.handle(), u16(parsed).c_str(), nullptr, u"", 0, 1, 0, 0, &exported), 0u);
    EXPECT_EQ(readText(parsed), expected);
    // QTBExportHistoryCSV writes from the cache, so a load must come first.
    EXPECT_EQ(loadedBars(open.handle(), 1).size(), 50u);
    const std::string cached = tempPath("cached.csv");
    EXPECT_EQ(QTBExportHistoryCSV(open.handle(), u16(cached).c_str(), u"", nullptr, 0, 0, 0, &exported), 0u);
    EXPECT_EQ(readText(cached), expected);
}

TEST(csv_export_history, writes_the_requested_range_of_the_cache)
{
    const Fixture file = makeHistory(200);
    OpenFile open(file.path);
    const std::vector<QTBRates> cached = loadedBars(open.handle(), 1, 0, 60);
    ASSERT_EQ(cached.size(), 60u);
    struct Case {
        uint32_t start;
        uint32_t count;
        uint32_t lines;
    };
    // Against a 60-bar cache, a count of 0 runs to the end, so {10, 0, 50} writes 50 lines. A
    // count past the end is cut short, so {59, 5, 1} writes one line.
    const Case cases[] = {{10, 0, 50}, {59, 5, 1}, {0, 60, 60}, {0, 0, 60}, {20, 7, 7}};
    for (const Case& c : cases) {
        const std::string csvPath = tempPath("range.csv");
        uint32_t exported = 999;
        EXPECT_EQ(QTBExportHistoryCSV(open.handle(), u16(csvPath).c_str(), u";", u",", 0, c.start, c.count,
                                      &exported),
                  0u);
        EXPECT_EQ(exported, c.lines);
        // The expected slice uses `lines`, not `count`, because the export clips the count at the
        // cache's end.
        const std::vector<QTBRates> range(cached.begin() + c.start, cached.begin() + c.start + c.lines);
        EXPECT_EQ(readText(csvPath), expectedCsv(range, ";", ",", 5))
            << "start " << c.start << " count " << c.count;
    }
}

TEST(csv_export_history, refuses_missing_empty_or_short_caches_without_creating_the_file)
{
    const Fixture file = makeHistory(60);
    OpenFile open(file.path);
    const std::string csvPath = tempPath("never.csv");
    uint32_t exported = 999;
    auto exportRange = [&](uint32_t handle, uint32_t start) {
        exported = 999;
        return QTBExportHistoryCSV(handle, u16(csvPath).c_str(), u";", u",", 0, start, 0, &exported);
    };
    // The refusals run from handle 0, to an unknown handle, to an unloaded cache, an empty cache,
    // and a start past the end. `exported` drops to 0 each time, and no case creates the CSV file.
    EXPECT_EQ(exportRange(0, 0), QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(exported, 0u);
    EXPECT_EQ(exportRange(open.handle() + 1, 0), QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(exportRange(open.handle(), 0), QTB_ERROR_HISTORY_NOT_LOADED);
    EXPECT_EQ(exported, 0u);
    // Skip 60 on a 60-bar file loads nothing, yet the handle then counts as loaded. So the next
    // refusal is HISTORY_EMPTY, not HISTORY_NOT_LOADED.
    EXPECT_EQ(loadedBars(open.handle(), 1, 60).size(), 0u); // a load that delivers nothing
    EXPECT_EQ(exportRange(open.handle(), 0), QTB_ERROR_HISTORY_EMPTY);
    EXPECT_EQ(loadedBars(open.handle(), 1, 0).size(), 60u);
    // A start equal to the cache length, 60, is out of range.
    EXPECT_EQ(exportRange(open.handle(), 60), QTB_ERROR_INVALID_INDEX);
    EXPECT_EQ(exported, 0u);
    EXPECT_FALSE(csvtest::exists(csvPath));
}

// QTBExportCSV reparses the whole file, yet the 60-bar window cached beforehand must stay byte for
// byte the same.
TEST(csv_export_parse, leaves_the_cached_window_as_it_was)
{
    const Fixture file = makeHistory(300);
    OpenFile open(file.path);
    const std::vector<QTBRates> window = loadedBars(open.handle(), 1, 60, 60);
    const std::string csvPath = tempPath("all.csv");
    uint32_t exported = 0;
    EXPECT_EQ(QTBExportCSV(open.handle(), u16(csvPath).c_str(), u";", u",", 0, 1, 0, 0, &exported), 0u);
    EXPECT_EQ(exported, 300u);
    EXPECT_EQ(readText(csvPath), expectedCsv(file.history.bars, ";", ",", 5));
    uint32_t length = 0;
    EXPECT_EQ(QTBGetHistoryLength(open.handle(), &length), 0u);
    ASSERT_EQ(length, window.size());
    for (uint32_t i = 0; i < length; ++i) {
        QTBRates bar;
        EXPECT_EQ(QTBGetRates(open.handle(), i, &bar), 0u);
        EXPECT_EQ(std::memcmp(&bar, &window[i], sizeof bar), 0) << i;
    }
}

TEST(csv_export_parse, period_skip_and_max_count_select_the_bars)
{
    const Fixture file = makeHistory(500);
    OpenFile open(file.path);
    // The reference for the period-5 case is the same request made as a load.
    const std::vector<QTBRates> fiveMinutes = loadedBars(open.handle(), 5, 3, 10);
    ASSERT_EQ(fiveMinutes.size(), 10u);
    struct Case {
        uint32_t period;
        uint32_t skip;
        uint32_t maxCount;
        uint32_t code;
        uint32_t lines;
    };
    const Case cases[] = {
        {5, 3, 10, QTB_SUCCESS, 10},
        {1, 500, 0, QTB_SUCCESS, 0}, // skip beyond the bars: the header only
        {1, 0, 0, QTB_SUCCESS, 500},
        {0, 0, 0, QTB_ERROR_INVALID_PERIOD, 0},
    };
    for (const Case& c : cases) {
        const std::string csvPath = tempPath("parse.csv");
        uint32_t exported = 999;
        EXPECT_EQ(QTBExportCSV(open.handle(), u16(csvPath).c_str(), u";", u",", 1033, c.period, c.skip,
                               c.maxCount, &exported),
                  c.code);
        EXPECT_EQ(exported, c.lines);
        if (c.code != QTB_SUCCESS) {
            EXPECT_FALSE(csvtest::exists(csvPath));
        } else if (c.period == 5) {
            EXPECT_EQ(readText(csvPath), expectedCsv(fiveMinutes, ";", ",", 5));
        } else {
            // Clamping the skip to 500 keeps the iterator inside the vector. A skip of 500 gives
            // an empty range, and so a header-only CSV.
            const std::vector<QTBRates> bars(file.history.bars.begin() + std::min(c.skip, 500u),
                                             file.history.bars.end());
            EXPECT_EQ(readText(csvPath), expectedCsv(bars, ";", ",", 5));
        }
    }
    uint32_t exported = 999;
    EXPECT_EQ(QTBExportCSV(0, u16(tempPath("x.csv")).c_str(), u";", u",", 0, 1, 0, 0, &exported),
              QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(exported, 0u);
}

// Bar 30 is corrupt and halting is on, so the export fails after writing 30 lines. The file keeps
// the header and those lines, while `exported` reports 0.
TEST(csv_export_parse, corrupt_31st_bar_under_halt_keeps_header_and_30_lines)
{
    mkhistory::Options options;
    options.corrupt = {{30, mkhistory::Corruption::highBelowLow}};
    const Fixture file = makeHistory(100, "corrupt.qtb", options);
    OpenFile open(file.path);
    // Value-initialised, so every field not set below is zero.
    QTBParsingOptions halt{};
    halt.separator = QTB_SEPARATOR_STANDARD;
    halt.haltOnCorruptedRates = 1;
    ASSERT_EQ(QTBSetParsingOptions(open.handle(), halt), 0u);
    const std::string csvPath = tempPath("halted.csv");
    uint32_t exported = 999;
    EXPECT_EQ(QTBExportCSV(open.handle(), u16(csvPath).c_str(), u";", u",", 0, 1, 0, 0, &exported),
              QTB_ERROR_CORRUPT_RATES);
    EXPECT_EQ(exported, 0u);
    const std::vector<QTBRates> first30(file.history.bars.begin(), file.history.bars.begin() + 30);
    EXPECT_EQ(readText(csvPath), expectedCsv(first30, ";", ",", 5));
}

// A write error on /dev/full returns QTB_ERROR_WRITE. The same handle can still load all 100 bars
// afterwards.
TEST(csv_export_parse, a_write_failure_reports_10007_and_keeps_the_handle_usable)
{
    const Fixture file = makeHistory(100);
    OpenFile open(file.path);
    uint32_t exported = 999;
    EXPECT_EQ(QTBExportCSV(open.handle(), u"/dev/full", u";", u",", 0, 1, 0, 0, &exported), QTB_ERROR_WRITE);
    EXPECT_EQ(exported, 0u);
    EXPECT_EQ(loadedBars(open.handle(), 1, 0, 0).size(), 100u);
}
