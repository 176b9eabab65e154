// Opening a history file, listing its bars, reloading and closing, headless through the forms
// driver, on files written by mkhistory.
#include "explorer.h"
#include "libraryerror.h"
#include "list_fixture.h"
#include "list_seam.h"
#include "mkhistory.h"
#include "regional.h"
#include "testing.h"
#include "text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using namespace explorer;
using fixture::Answers;
using fixture::expectedRow;
using fixture::rowTexts;
using forms::DialogResult;
using forms::testing::Driver;

namespace {

// mkhistory bars are one minute apart, so bar i is at firstTime + 60 * i. The date cases below use
// offsets in minutes from it.
constexpr uint32_t firstTime = 1672531200; // 2023-01-01 00:00 UTC, the first bar of mkhistory files

// Each test gets a fresh window, answers and driver. The locale is declared first, so it is in
// place before the window is built and is removed only after the window is gone.
class List : public testing::Test {
protected:
    // The Calls record is shared by every test in the executable, so without this reset one test's
    // counts would add to the next test's counts.
    void SetUp() override { seam::reset(); }

    // Writes a file of count one-minute bars.
    mkhistory::History writeHistory(uint32_t count, const std::string& suffix = ".qtb")
    {
        mkhistory::Options options;
        options.count = count;
        // Kept so that open() can offer it to the open dialog.
        path = fixture::tempPath(suffix);
        return mkhistory::write(options, path);
    }

    // Presses Open with the current answers.
    void open()
    {
        // The driver's file dialog returns answers.path. press asserts that Open is enabled, and
        // Open is disabled while a file is open, so a second open() needs a Close first.
        answers.path = path;
        fixture::press(window, "button1");
    }

    std::string text(const char* name) const { return forms::text(forms::testing::control(window, name)); }
    bool enabled(const char* name) const { return forms::testing::control(window, name)->isEnabled(); }
    int rows() const { return window.historyRows().count(); }

    fixture::UserLocale locale{fixture::pointLocale};
    std::string path;
    Explorer window;
    Answers answers;
    Driver driver;
    // This runs in the constructor, after all members exist, so the handlers are in place before
    // any test body presses a button.
    void installAnswers() { fixture::install(driver, answers); }

public:
    List() { installAnswers(); }
};

// A file of hand-made bars.
std::string writeBars(const std::string& path, const std::string& symbol, uint32_t precision,
                      const std::vector<QTBRates>& bars)
{
    // Writes the header, then each bar after the standard separator. The path is returned so that
    // callers can assign it to path in the same statement.
    std::vector<uint8_t> bytes = mkhistory::header(symbol, precision);
    const std::vector<uint8_t> separator(std::begin(mkhistory::standardSeparator),
                                         std::end(mkhistory::standardSeparator));
    for (const QTBRates& bar : bars)
        mkhistory::appendBar(bytes, separator, bar);
    mkhistory::writeFile(path, bytes);
    return path;
}

QTBRates bar(uint32_t time, double open, uint32_t volume = 7, uint32_t spread = 2)
{
    // Keeps high above low, unlike the highBelowLow corruption. For example, open 1.2345 gives
    // high 1.2355, low 1.2335 and close 1.2350.
    return QTBRates{time, open, open + 0.001, open - 0.001, open + 0.0005, volume, spread};
}

} // namespace

TEST_F(List, opens_a_file_and_lists_every_bar_with_labels_and_buttons)
{
    const mkhistory::History history = writeHistory(150);
    // The default answers accept the filter with entry 0 (1 Minute) and no range or dates, so
    // every bar is read.
    open();

    ASSERT_TRUE(window.fileOpen());
    EXPECT_NE(window.fileHandle(), 0u);
    EXPECT_TRUE(driver.messageBoxes.empty());
    EXPECT_TRUE(driver.errors.empty());
    EXPECT_EQ(text("label1"), "Symbol: EURUSD.");
    EXPECT_EQ(text("label2"), "File Size: " + std::to_string(std::filesystem::file_size(path)) + " bytes.");
    EXPECT_EQ(text("textBox1"), path);
    EXPECT_EQ(text("label3"), "Period: 1 Minute.");
    EXPECT_EQ(text("label4"), "Rates Loaded: 150.");
    EXPECT_EQ(window.precision(), 5u);
    EXPECT_EQ(window.priceFormat(), "%.5f");
    EXPECT_EQ(window.loadedPeriod(), 1u);
    EXPECT_EQ(window.decimalMark(), ".");

    // Open stays disabled while a file is open. button8 is both hidden and disabled.
    EXPECT_FALSE(enabled("button1"));
    EXPECT_TRUE(enabled("button2"));
    EXPECT_TRUE(enabled("button3"));
    EXPECT_TRUE(enabled("button4"));
    EXPECT_TRUE(enabled("button5"));
    EXPECT_FALSE(forms::testing::control(window, "button8")->isVisible());
    EXPECT_FALSE(enabled("button8"));

    ASSERT_EQ(rows(), 150);
    // Rows 59 and 60 sit on either side of the boundary between the first and second load windows,
    // and rows 0 and 149 are the two ends.
    for (int row : {0, 59, 60, 149}) {
        const QTBRates& rates = history.bars[static_cast<size_t>(row)];
        EXPECT_EQ(rowTexts(window, row), expectedRow(row + 1, rates, "%.5f")) << row;
        const HistoryListViewItemTag& tag = window.historyRows().row(row).tag;
        EXPECT_EQ(tag.barIndex, static_cast<uint32_t>(row));
        // A byte comparison proves that the tag holds the very rates that were read, with each
        // double bit for bit and not rounded through text.
        EXPECT_EQ(std::memcmp(&tag.rates, &rates, sizeof rates), 0);
    }
    // Windows of 60 from where the last one ended; the read ran to the end, so nothing to unload.
    using Load = std::pair<uint32_t, uint32_t>;
    // Worked through: the third load delivers only 30 bars, so the next skip is 150. The fourth
    // load then delivers none, and that ends the read.
    EXPECT_EQ(seam::calls().loads, (std::vector<Load>{{0, 60}, {60, 60}, {120, 60}, {150, 60}}));
    EXPECT_EQ(seam::calls().unloads, 0);
    // No override: the handle's own options are applied again, which starts the read at the first bar.
    EXPECT_EQ(seam::calls().setParsingOptions, 1);
}

TEST_F(List, a_file_without_bars_lists_nothing_and_unloads_nothing)
{
    writeHistory(0);
    open();
    ASSERT_TRUE(window.fileOpen());
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(text("label4"), "Rates Loaded: 0.");
    // With no rows, Export list (button4) is disabled, while Reload stays enabled.
    EXPECT_FALSE(enabled("button4"));
    EXPECT_TRUE(enabled("button3"));
    EXPECT_EQ(seam::calls().loads.size(), 1u);
    EXPECT_EQ(seam::calls().unloads, 0);
}

// start and count go into the filter's range boxes. loads lists the expected (skip, maxCount)
// pairs, in order.
struct RangeCase {
    const char* name;
    uint32_t start;
    uint32_t count;
    int rows;
    std::vector<std::pair<uint32_t, uint32_t>> loads;
    int unloads;
};

// Cases are shown by their name.
inline void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListRange : public List, public testing::WithParamInterface<RangeCase> {};

// The first row shows bar index start and is numbered 1. The bar indices run on consecutively from
// there.
TEST_P(ListRange, reads_the_range_in_windows_of_at_most_60)
{
    const RangeCase& c = GetParam();
    writeHistory(150);
    answers.filter.byRange = true;
    answers.filter.rangeStart = c.start;
    answers.filter.rangeCount = c.count;
    open();
    ASSERT_EQ(rows(), c.rows);
    EXPECT_EQ(seam::calls().loads, c.loads);
    EXPECT_EQ(seam::calls().unloads, c.unloads);
    EXPECT_EQ(text("label4"), "Rates Loaded: " + std::to_string(c.rows) + ".");
    if (c.rows > 0) {
        EXPECT_EQ(window.historyRows().row(0).tag.barIndex, c.start);
        EXPECT_EQ(rowTexts(window, 0)[0], "1");
        EXPECT_EQ(window.historyRows().row(c.rows - 1).tag.barIndex,
                  c.start + static_cast<uint32_t>(c.rows) - 1);
    }
}

// An unload follows only when the range stops the read before the file ends. In count_61, the
// second window asks only for the 1 bar that remains. In count_60, the range is used up after the
// first window, so no second load is made. In count_past_the_end, the first window delivers 10
// bars and the load at 150 delivers none, so the file's end stops the read. The same holds for the
// single load at 500.
INSTANTIATE_TEST_SUITE_P(
    List, ListRange,
    testing::Values(RangeCase{"count_60", 0, 60, 60, {{0, 60}}, 1},
                    RangeCase{"count_61", 0, 61, 61, {{0, 60}, {60, 1}}, 1},
                    RangeCase{"count_0_is_no_limit", 0, 0, 150, {{0, 60}, {60, 60}, {120, 60}, {150, 60}}, 0},
                    RangeCase{"start_10_count_5", 10, 5, 5, {{10, 5}}, 1},
                    RangeCase{"count_past_the_end", 140, 100, 10, {{140, 60}, {150, 60}}, 0},
                    RangeCase{"start_past_the_end", 500, 0, 0, {{500, 60}}, 0}),
    [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

struct DateCase {
    const char* name;
    int64_t startDate;
    int64_t endDate;
    bool byRange;
    uint32_t rangeStart;
    uint32_t rangeCount;
    // The expected rows are firstBar, firstBar + 1, and so on, one row per bar.
    uint32_t firstBar; // bar index of the first row
    int rows;
    int unloads;
};

// Cases are shown by their name.
inline void PrintTo(const DateCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListDates : public List, public testing::WithParamInterface<DateCase> {};

TEST_P(ListDates, lists_the_bars_between_the_dates_with_their_bar_indices)
{
    const DateCase& c = GetParam();
    const mkhistory::History history = writeHistory(150);
    answers.filter.byDate = true;
    answers.filter.startDate = c.startDate;
    answers.filter.endDate = c.endDate;
    answers.filter.byRange = c.byRange;
    answers.filter.rangeStart = c.rangeStart;
    answers.filter.rangeCount = c.rangeCount;
    open();
    ASSERT_EQ(rows(), c.rows);
    EXPECT_EQ(seam::calls().unloads, c.unloads);
    // Every row is checked both for its bar index and for the full texts of that bar, numbered
    // from 1.
    for (int row = 0; row < c.rows; ++row) {
        const uint32_t barIndex = c.firstBar + static_cast<uint32_t>(row);
        ASSERT_EQ(window.historyRows().row(row).tag.barIndex, barIndex);
        ASSERT_EQ(rowTexts(window, row), expectedRow(row + 1, history.bars[barIndex], "%.5f"));
    }
}

// Traces: inside lists bars 70 to 80, which makes 11, and bar 81 stops the read, hence the unload.
// every_bar ends at the last bar, so the file's end stops the read. with_a_range reads bars 50 to
// 79, and the dates pass over 50 to 59, leaving 20 rows from bar 60. start_before_1970 lists bars
// 0 to 9. end_after_2106 ends past any 32-bit time, so bars 140 to 149 are listed up to the file's
// end.
INSTANTIATE_TEST_SUITE_P(
    List, ListDates,
    testing::Values(
        // Bars at exactly the start and the end are listed; the bar after the end stops the read.
        DateCase{"inside", firstTime + 70 * 60, firstTime + 80 * 60, false, 0, 0, 70, 11, 1},
        DateCase{"every_bar", firstTime, firstTime + 149 * 60, false, 0, 0, 0, 150, 0},
        DateCase{"before_the_bars", firstTime - 3600, firstTime - 60, false, 0, 0, 0, 0, 1},
        DateCase{"after_the_bars", firstTime + 200 * 60, firstTime + 300 * 60, false, 0, 0, 0, 0, 0},
        // The range counts bars the library delivered, also those the dates pass over.
        DateCase{"with_a_range", firstTime + 60 * 60, firstTime + 500 * 60, true, 50, 30, 60, 20, 1},
        // Dates beyond the range of a bar's time are held to its ends, not cut to 32 bits.
        DateCase{"start_before_1970", -10 * 365 * 86400LL, firstTime + 9 * 60, false, 0, 0, 0, 10, 1},
        DateCase{"end_after_2106", firstTime + 140 * 60, 32503680000LL, false, 0, 0, 140, 10, 0}),
    [](const testing::TestParamInfo<DateCase>& info) { return info.param.name; });

TEST_F(List, reload_answered_no_keeps_the_list_and_yes_lists_again)
{
    writeHistory(100);
    open();
    ASSERT_EQ(rows(), 100);

    // Applied only if the question is answered Yes. On No, the earlier period and rows stay.
    answers.filter.periodEntry = 4; // 5 Minutes
    answers.clearAnswer = DialogResult::No;
    fixture::press(window, "button3");
    ASSERT_EQ(driver.messageBoxes.size(), 1u);
    EXPECT_EQ(driver.messageBoxes[0].text,
              "Are you really sure you want to clear the previously loaded history?");
    EXPECT_EQ(driver.messageBoxes[0].buttons, forms::MessageBoxButtons::YesNo);
    EXPECT_EQ(driver.messageBoxes[0].icon, forms::MessageBoxIcon::Question);
    EXPECT_EQ(rows(), 100);
    EXPECT_EQ(window.loadedPeriod(), 1u);
    EXPECT_EQ(text("label3"), "Period: 1 Minute.");
    EXPECT_EQ(text("label4"), "Rates Loaded: 100.");

    answers.clearAnswer = DialogResult::Yes;
    fixture::press(window, "button3");
    // 100 minutes make 20 bars of 5 minutes; the library keeps the last one, never finished by a
    // later record, to itself.
    EXPECT_EQ(rows(), 19);
    // Worked through: 100 one-minute bars / 5 = 20 bars, less the last one, gives 19.
    EXPECT_EQ(window.loadedPeriod(), 5u);
    EXPECT_EQ(text("label3"), "Period: 5 Minutes.");
    EXPECT_EQ(text("label4"), "Rates Loaded: 19.");
    EXPECT_EQ(rowTexts(window, 0)[0], "1");
}

TEST_F(List, cancelling_the_filter_after_opening_keeps_the_file_open_with_an_empty_list)
{
    writeHistory(10);
    // The filter dialog is never accepted, so no load is made. The file stays open, and the period
    // and count show None.
    answers.acceptFilter = false;
    open();
    EXPECT_TRUE(window.fileOpen());
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(text("label3"), "Period: None.");
    EXPECT_EQ(text("label4"), "Rates Loaded: None.");
    EXPECT_TRUE(enabled("button3"));
    EXPECT_FALSE(enabled("button4"));
    EXPECT_TRUE(seam::calls().loads.empty());
}

TEST_F(List, a_file_the_library_refuses_shows_its_message_and_changes_nothing)
{
    std::vector<uint8_t> bytes = mkhistory::header("EURUSD", 5);
    // Overwrites the header's first 32-bit field, which leaves the rest of the header as mkhistory
    // made it.
    mkhistory::putU32(bytes, 0, 500); // not version 501
    path = fixture::tempPath();
    mkhistory::writeFile(path, bytes);
    open();

    ASSERT_EQ(driver.messageBoxes.size(), 1u);
    EXPECT_EQ(driver.messageBoxes[0].caption, "QTB Error");
    EXPECT_EQ(driver.messageBoxes[0].text, "The specified file doesn't have a valid header.");
    EXPECT_EQ(driver.messageBoxes[0].icon, forms::MessageBoxIcon::Error);
    // No dialog is shown at all: a refused file never reaches the filter.
    EXPECT_TRUE(driver.dialogs.empty());
    EXPECT_FALSE(window.fileOpen());
    EXPECT_EQ(window.fileHandle(), 0u);
    EXPECT_TRUE(enabled("button1"));
    EXPECT_FALSE(enabled("button2"));
    EXPECT_FALSE(enabled("button5"));
    EXPECT_EQ(text("label1"), "Symbol: None.");
    EXPECT_EQ(text("label2"), "File Size: None.");
    EXPECT_EQ(text("textBox1"), "");
}

TEST(library_error, without_a_message_shows_unknown_error)
{
    Driver driver;
    // This code has no library message, so the generic text is shown. The Driver built above
    // records the box.
    showLibraryError(12345);
    ASSERT_EQ(driver.messageBoxes.size(), 1u);
    EXPECT_EQ(driver.messageBoxes[0].text, "Unknown error.");
    EXPECT_EQ(driver.messageBoxes[0].caption, "Error");
    EXPECT_EQ(driver.messageBoxes[0].icon, forms::MessageBoxIcon::Error);
    EXPECT_EQ(driver.messageBoxes[0].buttons, forms::MessageBoxButtons::OK);
}

struct PrecisionCase {
    const char* name;
    uint32_t precision;
    const char* priceFormat;
    // Only Open is checked alone. expectedRow then checks the whole row with the same format.
    const char* open; // the Open cell of a bar opening at 1.2345
};

// Cases are shown by their name.
inline void PrintTo(const PrecisionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListPrecision : public List, public testing::WithParamInterface<PrecisionCase> {};

TEST_P(ListPrecision, prices_show_the_decimals_of_the_files_precision)
{
    const PrecisionCase& c = GetParam();
    path = writeBars(fixture::tempPath(), "GBPUSD", c.precision, {bar(firstTime, 1.2345)});
    open();
    EXPECT_EQ(window.priceFormat(), c.priceFormat);
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(rowTexts(window, 0)[2], c.open);
    EXPECT_EQ(rowTexts(window, 0), expectedRow(1, bar(firstTime, 1.2345), c.priceFormat));
}

// Precision 0 gives "%f", printf's default of six decimals, so 1.2345 shows as 1.234500. Precision
// 2 rounds it to 1.23.
INSTANTIATE_TEST_SUITE_P(List, ListPrecision,
                         testing::Values(PrecisionCase{"precision_5", 5, "%.5f", "1.23450"},
                                         PrecisionCase{"precision_0", 0, "%f", "1.234500"},
                                         PrecisionCase{"precision_2", 2, "%.2f", "1.23"}),
                         [](const testing::TestParamInfo<PrecisionCase>& info) { return info.param.name; });

TEST_F(List, a_comma_decimal_locale_lists_prices_with_a_comma)
{
    fixture::UserLocale german("de_DE.UTF-8");
    // Skipped where the system cannot make that locale, so the test needs no particular
    // environment.
    if (!german.available())
        GTEST_SKIP() << "no German locale can be built here";
    path = writeBars(fixture::tempPath(), "EURUSD", 5, {bar(firstTime, 1.2345)});
    open();
    EXPECT_EQ(window.decimalMark(), ",");
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(rowTexts(window, 0)[2], "1,23450");
    EXPECT_EQ(rowTexts(window, 0), expectedRow(1, bar(firstTime, 1.2345), "%.5f", ","));
}

TEST_F(List, rows_show_the_bar_texts_and_count_from_1)
{
    const QTBRates rates{1540987200, 1.2345, 1.235, 1.234, 1.2348, 37, 2};
    QTBRates next = rates;
    // 60 seconds later, so the second row's time shows 12:01 against the first row's 12:00.
    next.time += 60;
    path = writeBars(fixture::tempPath(), "EURUSD", 5, {rates, next});
    {
        // The comma holds only within this block, during the load. The rows keep the text they
        // were given then.
        const fixture::DecimalMark comma(u',');
        open();
    }
    ASSERT_EQ(rows(), 2);
    // Row 1 is the second bar: it is numbered 2, and its prices use the comma that was in force at
    // the load.
    const char* expected[] = {"2", "2018.10.31 12:01", "1,23450", "1,23500", "1,23400", "1,23480", "37", "2"};
    for (int column = 0; column < 8; ++column)
        EXPECT_EQ(window.historyRows().cellText(1, column).toStdString(), expected[column]) << column;

    // Precision 0 shows six decimals; the mark is the user's at the load.
    fixture::press(window, "button2");
    // The Close above was needed because Open is disabled while a file is open. This load runs
    // after DecimalMark is gone, so the mark is a point again.
    path = writeBars(fixture::tempPath("_precision_0.qtb"), "EURUSD", 0, {rates});
    open();
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(window.historyRows().cellText(0, columnOpen).toStdString(), "1.234500");
}

TEST_F(List, destruction_closes_the_open_file)
{
    writeHistory(10);
    answers.path = path;
    uint32_t handle = 0;
    {
        Explorer other;
        fixture::press(other, "button1");
        ASSERT_TRUE(other.fileOpen());
        handle = other.fileHandle();
        // The window holds the file open, so no close has happened yet.
        EXPECT_EQ(seam::calls().closes, 0);
    }
    EXPECT_EQ(seam::calls().closes, 1);
    // This direct call also goes through the seam and counts as a close, which is why the counts
    // are reset next.
    EXPECT_EQ(QTBCloseFile(handle), QTB_ERROR_INVALID_HANDLE) << "the window closed the file already";

    // With no file open, nothing is closed: after Close, or when no file was ever opened.
    seam::reset();
    {
        Explorer other;
        fixture::press(other, "button1");
        fixture::press(other, "button2");
        // The one close comes from button2. Destroying the window afterwards adds none, and the
        // check after the next block shows that a window that never opened a file adds none
        // either.
        EXPECT_EQ(seam::calls().closes, 1);
    }
    {
        Explorer other;
    }
    EXPECT_EQ(seam::calls().closes, 1);
}

TEST_F(List, a_long_symbol_is_shown_whole)
{
    // Far longer than 9 units: the program's buffer follows the size of the file.
    const std::string symbol = std::string(300, 'S') + "END";
    // A 303-unit symbol.
    path = writeBars(fixture::tempPath(), symbol, 5, {bar(firstTime, 1.5)});
    open();
    EXPECT_EQ(text("label1"), "Symbol: " + symbol + ".");
    EXPECT_EQ(rows(), 1);
}

TEST_F(List, close_then_open_of_another_file_shows_only_the_new_file)
{
    writeHistory(100, "_first.qtb");
    open();
    ASSERT_EQ(rows(), 100);

    fixture::press(window, "button2");
    EXPECT_FALSE(window.fileOpen());
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(text("label1"), "Symbol: None.");
    EXPECT_EQ(text("label2"), "File Size: None.");
    EXPECT_EQ(text("label3"), "Period: None.");
    EXPECT_EQ(text("label4"), "Rates Loaded: None.");
    EXPECT_EQ(text("textBox1"), "");
    EXPECT_TRUE(enabled("button1"));
    // After Close, only Open is enabled.
    for (const char* button : {"button2", "button3", "button4", "button5", "button8"})
        EXPECT_FALSE(enabled(button)) << button;
    // Reload does nothing without a file, even when its button is pressed.
    auto* reload = forms::testing::control<QPushButton>(window, "button3");
    // Forced on so that the click reaches the handler itself. The dialog count stays at the one
    // filter from the first open.
    reload->setEnabled(true);
    reload->click();
    EXPECT_EQ(driver.dialogs.size(), 1u);

    // Precision 2 gives "%.2f", as the last check of this test expects.
    const std::string second = writeBars(fixture::tempPath("_second.qtb"), "XAUUSD", 2,
                                         {bar(firstTime, 1900.5), bar(firstTime + 60, 1901.25)});
    answers.path = second;
    fixture::press(window, "button1");
    EXPECT_EQ(text("label1"), "Symbol: XAUUSD.");
    EXPECT_EQ(text("label2"), "File Size: " + std::to_string(std::filesystem::file_size(second)) + " bytes.");
    EXPECT_EQ(text("textBox1"), second);
    EXPECT_EQ(text("label4"), "Rates Loaded: 2.");
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(rowTexts(window, 1), expectedRow(2, bar(firstTime + 60, 1901.25), "%.2f"));
}

TEST_F(List, a_failed_bar_read_keeps_the_rows_so_far_and_unloads)
{
    writeHistory(150);
    // Worked through: the 131st read fails. That is bar 130, inside the third window (skip 120),
    // so rows 0 to 129 stay. The read halts there, before the file's end, which is why one unload
    // follows.
    seam::calls().failGetRatesAt = 130; // in the third window
    open();
    ASSERT_EQ(driver.messageBoxes.size(), 1u);
    EXPECT_EQ(
        driver.messageBoxes[0].text,
        "Couldn't access one of the rates.\nThe operation will now halt for the integrity of the history.");
    EXPECT_EQ(driver.messageBoxes[0].caption, "Error");
    EXPECT_EQ(driver.messageBoxes[0].icon, forms::MessageBoxIcon::Error);
    EXPECT_EQ(rows(), 130);
    EXPECT_EQ(text("label4"), "Rates Loaded: 130.");
    EXPECT_EQ(seam::calls().loads.size(), 3u);
    EXPECT_EQ(seam::calls().unloads, 1);
    EXPECT_TRUE(enabled("button3"));
}

TEST_F(List, a_failed_load_shows_the_librarys_message_and_keeps_the_earlier_windows)
{
    mkhistory::Options options;
    options.count = 150;
    // With halt set, the second load (skip 60) fails on bar 70 and delivers no rows, so only the
    // first window's 60 rows stay. No unload follows the failed load.
    options.corrupt = {{70, mkhistory::Corruption::highBelowLow}};
    path = fixture::tempPath();
    mkhistory::write(options, path);
    answers.filter.overrideOptions = true;
    answers.filter.halt = true;
    open();
    EXPECT_EQ(seam::calls().setParsingOptions, 1);
    ASSERT_EQ(driver.messageBoxes.size(), 1u);
    EXPECT_EQ(driver.messageBoxes[0].caption, "QTB Error");
    EXPECT_EQ(driver.messageBoxes[0].text,
              "Corrupt rates detected. Either the time, low and high values are invalid.");
    EXPECT_EQ(rows(), 60);
    EXPECT_EQ(text("label4"), "Rates Loaded: 60.");
    EXPECT_EQ(seam::calls().unloads, 0);
}

TEST_F(List, parsing_options_that_do_not_apply_stop_the_read)
{
    writeHistory(10);
    // The override is rejected, so no load is made at all, and the count shows 0 rather than None.
    seam::calls().failSetParsingOptions = true;
    answers.filter.overrideOptions = true;
    open();
    ASSERT_EQ(driver.messageBoxes.size(), 1u);
    EXPECT_EQ(driver.messageBoxes[0].text,
              "Could not apply the specified parsing options. Make sure all the settings are valid.");
    EXPECT_EQ(driver.messageBoxes[0].caption, "Error");
    EXPECT_TRUE(seam::calls().loads.empty());
    EXPECT_EQ(seam::calls().unloads, 0);
    EXPECT_EQ(text("label4"), "Rates Loaded: 0.");
    EXPECT_FALSE(enabled("button4"));
}
