// The main window's two exports, headless through the forms driver: the bytes of the written
// files, the boxes shown, and what the exports leave alone (the list, its labels, the decimal
// mark of its cells, the period it was loaded at).
#include "controls.h"
#include "csvwriter.h"
#include "dtp.h"
#include "explorer.h"
#include "filter.h"
#include "list_fixture.h"
#include "mkhistory.h"
#include "period.h"
#include "qtb.h"
#include "regional.h"
#include "testing.h"
#include "text.h"

#include <QCheckBox>
#include <QHeaderView>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace explorer;

namespace {

// ---- Regional settings as the tests want them ---------------------------------------------------

// What the settings stand-in answers; an empty text is a setting that is not available.
struct Regional {
    // Text answered for LOCALE_SLIST; when it is empty, testLocaleInfo answers 0 as for a setting
    // the system lacks.
    std::u16string listSeparator;
    // Text answered for every item other than LOCALE_SLIST, with the same empty-means-unavailable
    // rule.
    std::u16string decimalMark;
};
// Shared state read on each locale query. SetUp resets it to dotLocale, and a test may reassign it
// midway so that only later exports see the new settings while what was already loaded keeps the
// old ones.
Regional regional;

// Answers in the style of a locale-info query. It returns 0 for any locale but the user default,
// for an empty setting, for a too-small buffer or a null buffer. A size of 0 asks only for the
// length needed. Otherwise it copies the text plus a terminating zero and returns that length. For
// example, "," needs 2 and ";" with size 1 gives 0.
int testLocaleInfo(uint32_t locale, uint32_t item, char16_t* buffer, int size)
{
    if (locale != LOCALE_USER_DEFAULT)
        return 0;
    // Only the list separator is told apart; any other item is answered with the decimal mark.
    const std::u16string& setting = item == LOCALE_SLIST ? regional.listSeparator : regional.decimalMark;
    if (setting.empty())
        return 0;
    // The count includes the terminating zero, as the size-0 length query expects.
    const int needed = static_cast<int>(setting.size()) + 1;
    if (size == 0)
        return needed;
    if (size < needed || buffer == nullptr)
        return 0;
    // copy does not terminate, so the zero is written on the next step.
    setting.copy(buffer, setting.size());
    buffer[setting.size()] = 0;
    return needed;
}

// A locale that writes 1.5 (list separator ",") and one that writes 1,5 (list separator ";").
const Regional dotLocale{u",", u"."};
// The separator is ";" rather than "," so it shares no byte with the comma mark; otherwise the
// export would refuse the pair.
const Regional commaLocale{u";", u","};

// ---- Expected bytes, made without the program's routines -------------------------------------------

std::string priceText(double value, uint32_t precision, const std::string& mark)
{
    // Precision 0 maps to plain "%f", which printf writes with six decimals; any other precision N
    // becomes "%.Nf", so 3 gives "%.3f". The format and the mark go to fixture::priceText.
    return fixture::priceText(value, precision == 0 ? "%f" : "%." + std::to_string(precision) + "f", mark);
}

// Builds one expected CSV line independently of the program. It gives the bar's time in UTC as
// "YYYY.MM.DD HH:MM", then the four prices, volume and spread, each led by the separator, and ends
// with CRLF. A time of 0 gives "1970.01.01 00:00".
std::string barLine(const QTBRates& bar, uint32_t precision, const std::string& separator,
                    const std::string& mark)
{
    const time_t time = bar.time;
    std::tm fields{};
    // gmtime_r, not localtime, so the expected date does not depend on the machine's time zone.
    gmtime_r(&time, &fields);
    char date[64];
    std::snprintf(date, sizeof date, "%04d.%02d.%02d %02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min);
    std::string line = date;
    for (const double price : {bar.open, bar.high, bar.low, bar.close})
        line += separator + priceText(price, precision, mark);
    // Volume and spread are plain decimal integers without the mark, so 4294967295 is written in
    // full.
    line += separator + std::to_string(bar.volume) + separator + std::to_string(bar.spread) + "\r\n";
    return line;
}

// The seven column names joined by the separator, with no separator before the first one, because
// line is still empty then. With "," this gives "Time,Open,High,Low,Close,Volume,Spread" plus
// CRLF.
std::string header(const std::string& separator)
{
    std::string line;
    for (const char* name : {"Time", "Open", "High", "Low", "Close", "Volume", "Spread"})
        line += (line.empty() ? "" : separator) + name;
    return line + "\r\n";
}

// The whole expected file: the header followed by one line per bar, in the vector's order.
std::string csvOf(const std::vector<QTBRates>& bars, uint32_t precision, const std::string& separator,
                  const std::string& mark)
{
    std::string text = header(separator);
    for (const QTBRates& bar : bars)
        text += barLine(bar, precision, separator, mark);
    return text;
}

// Opened in binary so the CRLF pairs reach the comparison exactly as written; a missing file reads
// as an empty string.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits text into lines at each "\r\n" without the terminators. It records a non-fatal failure
// when bytes follow the last terminator. "a\r\nb\r\n" gives {"a","b"}, and empty text gives no
// lines and no failure.
std::vector<std::string> crlfLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the text ends after a complete line";
    return lines;
}

// Widens each byte to one UTF-16 unit, which is right only for ASCII paths like the temporary ones
// given to QTB2CSV.
std::u16string utf16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// ---- The window under test ----------------------------------------------------------------------

// A main window whose modal showings the driver answers: the open dialog gives historyPath, the
// save dialog csvPath (none: cancelled), the filter dialogs are set up by the given functions and
// accepted (or cancelled), and a Yes/No box is answered Yes.
struct Session {
    // Declared before window, so the driver is constructed first and destroyed last. It records
    // every dialog, file dialog, message box and error it answers.
    forms::testing::Driver driver;
    Explorer window;
    std::string historyPath;
    // nullopt makes the save dialog answer as cancelled.
    std::optional<std::string> csvPath;
    std::function<void(Filter&)> setLoadFilter;   // null: accepted as it is
    std::function<void(Filter&)> setExportFilter; // null: accepted as it is
    bool cancelLoadFilter = false;
    bool cancelExportFilter = false;

    Session()
    {
        // Open dialogs get historyPath; every other kind, which means the save dialog, gets
        // csvPath.
        driver.onFileDialog = [this](const forms::FileDialog& dialog) -> std::optional<std::string> {
            if (dialog.kind == forms::FileDialog::Kind::Open)
                return historyPath;
            return csvPath;
        };
        // Forms that are not a Filter are cancelled. A Filter counts as the export filter only
        // when it is the window's exportFilter() object; any other Filter is treated as the load
        // filter. The matching setter runs before the accept button is clicked, so its choices are
        // what the dialog accepts.
        driver.onDialog = [this](forms::Form& form) {
            auto* filterShown = dynamic_cast<Filter*>(&form);
            if (filterShown == nullptr)
                return forms::DialogResult::Cancel; // the rates editor
            Filter& filter = *filterShown;
            const bool isExport = &form == window.exportFilter();
            if (isExport ? cancelExportFilter : cancelLoadFilter)
                return forms::DialogResult::Cancel;
            if (const auto& set = isExport ? setExportFilter : setLoadFilter)
                set(filter);
            filter.acceptButton()->click();
            return forms::DialogResult::None;
        };
        driver.onMessageBox = [](const forms::testing::MessageBoxCall& box) {
            // Yes/No boxes are answered Yes; every other box is answered OK.
            return box.buttons == forms::MessageBoxButtons::YesNo ? forms::DialogResult::Yes
                                                                  : forms::DialogResult::OK;
        };
        // A handler's exception ends in the error form: the test fails with its text.
        driver.onErrorForm = [](const std::string& text) {
            // Any error form turns into a test failure carrying its text, so an exception in a
            // handler cannot pass unnoticed.
            ADD_FAILURE() << "error form: " << text;
            return true;
        };
    }

    // Looks up a window button by its object name.
    forms::Button* button(const char* name) const
    {
        return forms::testing::control<forms::Button>(window, name);
    }

    // Opens historyPath; the load that follows lists every bar unless the load filter is
    // cancelled. What opening showed is forgotten.
    void open(const std::string& path)
    {
        historyPath = path;
        button("button1")->click();
        // A failing ASSERT here returns only from this helper; the calling test goes on, and its
        // own checks will then fail.
        ASSERT_TRUE(window.fileOpen());
        // Clearing the records means the later counts in a test cover only the export under test.
        forget();
    }

    void exportList()
    {
        // Checking isEnabled first makes a disabled button fail here, rather than show up later as
        // missing records.
        ASSERT_TRUE(button("button4")->isEnabled());
        button("button4")->click();
    }

    void exportHistory()
    {
        ASSERT_TRUE(button("button5")->isEnabled());
        button("button5")->click();
    }

    // Clears the dialogs, message boxes and file dialogs but not driver.errors, which keep
    // gathering over the whole session.
    void forget()
    {
        driver.dialogs.clear();
        driver.messageBoxes.clear();
        driver.fileDialogs.clear();
    }

    // The cells of every row as the list shows them, in the model's column order.
    std::vector<std::vector<std::string>> shownRows() const
    {
        std::vector<std::vector<std::string>> rows;
        // Reads columns by model index from columnNumber through columnSpread. A column dragged to
        // another place on screen therefore does not change the order of cells.
        for (int row = 0; row < window.historyRows().count(); ++row) {
            std::vector<std::string> cells;
            for (int column = columnNumber; column <= columnSpread; ++column)
                cells.push_back(forms::utf8(window.historyRows().cellText(row, column)));
            rows.push_back(cells);
        }
        return rows;
    }

    // What the window shows around the list.
    std::vector<std::string> labels() const
    {
        // The four labels around the list, always in the same order, so two calls can be compared
        // as vectors.
        std::vector<std::string> texts;
        for (const char* name : {"label1", "label2", "label3", "label4"})
            texts.push_back(forms::text(forms::testing::control(window, name)));
        return texts;
    }
};

// Tries each combo entry in turn. It stops at the first one for which the filter reports the
// wanted minutes and the entry holds a Period object. If no entry matches, FAIL records the
// failure and returns from the helper, leaving the last entry selected.
void selectPeriod(Filter& filter, uint32_t minutes)
{
    auto* periods = filter.findChild<forms::ComboBox*>("comboBox1");
    ASSERT_NE(periods, nullptr);
    for (int i = 0; i < periods->count(); ++i) {
        periods->setCurrentIndex(i);
        if (filter.period() == minutes && periods->selectedObject<Period>() != nullptr)
            return;
    }
    FAIL() << "no period entry of " << minutes << " minutes";
}

void setChecked(Filter& filter, const char* name, bool checked)
{
    auto* box = filter.findChild<QCheckBox*>(name);
    ASSERT_NE(box, nullptr) << name;
    // Clicks only when the state differs, so the dialog's handler runs as for a user; asking for a
    // state the box already has does nothing.
    if (box->isChecked() != checked)
        box->click(); // the dialog's own click handler follows
}

// Every test of the fixture queries the locale through testLocaleInfo and starts under dotLocale;
// TearDown puts back the function that was installed before.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        regional = dotLocale;
        // The previous function is kept so TearDown can restore it, even after a test has changed
        // regional.
        previousLocaleInfo = setLocaleInfoFunction(testLocaleInfo);
    }

    void TearDown() override { setLocaleInfoFunction(previousLocaleInfo); }

    static std::string tempPath(const std::string& name) { return testsupport::tempPath(name); }

    mkhistory::History history(const std::string& name, mkhistory::Options options = {})
    {
        // Writes a generated history file under the temporary path for name and returns what was
        // written.
        return mkhistory::write(options, tempPath(name));
    }

    LocaleInfoFunction previousLocaleInfo = nullptr;
};

// Generator options with only the bar count changed from the defaults.
mkhistory::Options bars(uint32_t count)
{
    mkhistory::Options options;
    options.count = count;
    return options;
}

// ---- The list export ----------------------------------------------------------------------------

TEST_F(ExportTest, list_of_125_rows_writes_the_header_and_125_lines_and_counts_them)
{
    const std::string historyPath = tempPath("h.qtb");
    const mkhistory::History file = mkhistory::write(bars(125), historyPath);
    Session session;
    session.open(historyPath);
    ASSERT_EQ(session.window.historyRows().count(), 125);
    session.csvPath = tempPath("list.csv");

    session.exportList();

    const std::string written = readText(*session.csvPath);
    // Default generator options are expected at five decimals, with "," and "." as set by SetUp.
    EXPECT_EQ(written, csvOf(file.bars, 5, ",", "."));
    // One header line plus 125 bar lines.
    EXPECT_EQ(crlfLines(written).size(), 126u);
    ASSERT_EQ(session.driver.fileDialogs.size(), 1u);
    EXPECT_EQ(session.driver.fileDialogs[0].kind, forms::FileDialog::Kind::Save);
    EXPECT_EQ(session.driver.fileDialogs[0].defaultExt, "csv");
    ASSERT_EQ(session.driver.messageBoxes.size(), 1u);
    const auto& box = session.driver.messageBoxes[0];
    EXPECT_EQ(box.text, "Exported rates: 125.");
    EXPECT_EQ(box.caption, "Success");
    EXPECT_EQ(box.buttons, forms::MessageBoxButtons::OK);
    EXPECT_EQ(box.icon, forms::MessageBoxIcon::Information);
    // Exporting the list shows no form dialog, only the save dialog and the summary box.
    EXPECT_TRUE(session.driver.dialogs.empty());
    EXPECT_TRUE(session.driver.errors.empty());
}

TEST_F(ExportTest, list_export_keeps_the_fixed_column_order_when_columns_were_dragged)
{
    const std::string historyPath = tempPath("h.qtb");
    const mkhistory::History file = mkhistory::write(bars(7), historyPath);
    Session session;
    session.open(historyPath);
    QHeaderView* headers = forms::testing::control<QTreeView>(session.window, "listView1")->header();
    // Moves Close to the first visual place and then Spread to the third. The ASSERT confirms the
    // drag took effect before the export, which must still write the model's order.
    headers->moveSection(headers->visualIndex(columnClose), 0);
    headers->moveSection(headers->visualIndex(columnSpread), 2);
    ASSERT_EQ(headers->logicalIndex(0), columnClose);
    session.csvPath = tempPath("list.csv");

    session.exportList();

    EXPECT_EQ(readText(*session.csvPath), csvOf(file.bars, 5, ",", "."));
}

TEST_F(ExportTest, list_loaded_with_a_dot_and_exported_under_a_comma_locale_writes_commas)
{
    const std::string historyPath = tempPath("h.qtb");
    mkhistory::Options options = bars(30);
    // Three decimals, so the test also shows that the export keeps the list's precision.
    options.precision = 3;
    const mkhistory::History file = mkhistory::write(options, historyPath);
    Session session;
    session.open(historyPath);
    const auto rowsBefore = session.shownRows();
    const auto labelsBefore = session.labels();
    // Confirms the list shows the open price with a dot before the locale changes.
    ASSERT_EQ(rowsBefore.at(0).at(columnOpen), priceText(file.bars[0].open, 3, "."));

    // Only the export reads the new settings; the list was already loaded under the dot locale.
    regional = commaLocale;
    session.csvPath = tempPath("list.csv");
    session.exportList();

    EXPECT_EQ(readText(*session.csvPath), csvOf(file.bars, 3, ";", ","));
    ASSERT_EQ(session.driver.messageBoxes.size(), 1u);
    EXPECT_EQ(session.driver.messageBoxes[0].text, "Exported rates: 30.");
    // The list keeps the mark it was loaded with.
    EXPECT_EQ(session.window.decimalMark(), ".");
    EXPECT_EQ(session.shownRows(), rowsBefore);
    EXPECT_EQ(session.labels(), labelsBefore);
}

// The same bars give the same lines through either export, whatever mark the list was loaded with.
TEST_F(ExportTest, both_exports_write_the_same_bytes_for_the_same_bars)
{
    const std::string historyPath = tempPath("h.qtb");
    mkhistory::write(bars(200), historyPath);
    regional = commaLocale;
    Session session;
    session.open(historyPath);
    // Loaded under the comma locale, so the list's cells hold commas.
    ASSERT_EQ(session.window.decimalMark(), ",");
    // A tab separator and a dot mark, both different from the settings the list was loaded under.
    regional = Regional{u"\t", u"."};

    const std::string listPath = tempPath("list.csv");
    const std::string historyCsvPath = tempPath("history.csv");
    session.csvPath = listPath;
    session.exportList();
    session.csvPath = historyCsvPath;
    session.exportHistory();

    const std::string list = readText(listPath);
    EXPECT_EQ(list, readText(historyCsvPath));
    // 200 bars plus the header.
    EXPECT_EQ(crlfLines(list).size(), 201u);
    // The tab must appear and no comma may remain, which shows that list cells written with commas
    // are re-marked rather than copied.
    EXPECT_NE(list.find("\t"), std::string::npos);
    EXPECT_EQ(list.find(','), std::string::npos) << "the list's commas became the file's dots";
}

// ---- The history export -------------------------------------------------------------------------

TEST_F(ExportTest, history_export_at_period_60_leaves_the_one_minute_list_as_it_was)
{
    const std::string historyPath = tempPath("h.qtb");
    mkhistory::write(bars(3 * 60 + 1), historyPath); // three full hours and one minute
    Session session;
    session.open(historyPath);
    const auto rowsBefore = session.shownRows();
    const auto labelsBefore = session.labels();
    // 181 one-minute bars are listed before the export.
    ASSERT_EQ(rowsBefore.size(), 181u);
    session.setExportFilter = [](Filter& filter) { selectPeriod(filter, 60); };
    session.csvPath = tempPath("history.csv");

    session.exportHistory();
    ASSERT_EQ(session.driver.dialogs.size(), 1u);
    // The only form dialog shown is the window's export filter.
    EXPECT_EQ(session.driver.dialogs[0].data(), session.window.exportFilter());

    // The library's own conversion of the same file is the reference for hourly bars.
    const std::string reference = tempPath("reference.csv");
    uint32_t exported = 0;
    // The library's converter is given the same separator and mark; its count of written bars
    // comes back through the last argument.
    ASSERT_EQ(
        QTB2CSV(utf16(historyPath).c_str(), utf16(reference).c_str(), u",", u".", 0, 60, 0, 0, &exported),
        0u);
    ASSERT_EQ(exported, 3u);
    const std::string written = readText(*session.csvPath);
    EXPECT_EQ(written, readText(reference));
    // Header plus the three bars the reference counted.
    EXPECT_EQ(crlfLines(written).size(), 4u);
    ASSERT_EQ(session.driver.messageBoxes.size(), 1u);
    EXPECT_EQ(session.driver.messageBoxes[0].text, "Exported rates: 3.");
    EXPECT_EQ(session.driver.messageBoxes[0].caption, "Success");

    // The list, its labels and its period are untouched: rows stay editable one-minute bars.
    EXPECT_EQ(session.shownRows(), rowsBefore);
    EXPECT_EQ(session.labels(), labelsBefore);
    // The export's period does not become the list's; the list stays at one minute.
    EXPECT_EQ(session.window.loadedPeriod(), 1u);
    EXPECT_EQ(session.window.decimalMark(), ".");
    // Export and reload stay enabled after the history export.
    EXPECT_TRUE(session.button("button4")->isEnabled());
    EXPECT_TRUE(session.button("button3")->isEnabled());
    session.forget();
    // Records are cleared first, so the single dialog counted is the one the double click opens;
    // the driver cancels it because it is not a Filter.
    fixture::doubleClickRow(session.window, 5);
    ASSERT_EQ(session.driver.dialogs.size(), 1u) << "a double click opens the rates editor";
    EXPECT_EQ(dynamic_cast<Filter*>(session.driver.dialogs[0].data()), nullptr);

    // The export filter is its own dialog and keeps its settings for the next export.
    EXPECT_NE(session.window.exportFilter(), session.window.loadFilter());
    EXPECT_EQ(session.window.loadFilter()->period(), 1u);
    // With no setter, the export filter is accepted as the last export left it, which must still
    // be period 60 and give the same bytes.
    session.setExportFilter = nullptr;
    session.csvPath = tempPath("again.csv");
    session.exportHistory();
    EXPECT_EQ(session.window.exportFilter()->period(), 60u);
    EXPECT_EQ(readText(*session.csvPath), written);
}

TEST_F(ExportTest, history_export_by_date_writes_the_bars_from_the_start_to_the_end_date)
{
    const std::string historyPath = tempPath("h.qtb");
    const mkhistory::History file = mkhistory::write(bars(300), historyPath);
    Session session;
    // The load after opening is cancelled.
    session.cancelLoadFilter = true;
    session.open(historyPath);
    // Bars 70 to 190, both ends included; the read ends at the first bar after the end.
    const uint32_t start = file.bars[70].time;
    const uint32_t end = file.bars[190].time;
    session.setExportFilter = [&](Filter& filter) {
        // checkBox2 switches the filter to a date range before the two pickers are set.
        setChecked(filter, "checkBox2", true);
        filter.findChild<DateTimePicker*>("startPicker")->unixTime(static_cast<int32_t>(start));
        filter.findChild<DateTimePicker*>("endPicker")->unixTime(static_cast<int32_t>(end));
    };
    session.csvPath = tempPath("history.csv");

    session.exportHistory();

    // The end iterator is index 191 because the range is half-open, so bar 190 is included.
    const std::vector<QTBRates> expected(file.bars.begin() + 70, file.bars.begin() + 191);
    EXPECT_EQ(readText(*session.csvPath), csvOf(expected, 5, ",", "."));
    ASSERT_EQ(session.driver.messageBoxes.size(), 1u);
    EXPECT_EQ(session.driver.messageBoxes[0].text, "Exported rates: 121.");
}

TEST_F(ExportTest, history_export_whose_first_load_is_refused_writes_only_the_header)
{
    const std::string historyPath = tempPath("h.qtb");
    mkhistory::Options options = bars(1);
    // The only bar is cut by the end of the file; the generator's cutTail option does this.
    options.cutTail = 10; // the only bar is cut by the end of the file
    mkhistory::write(options, historyPath);
    Session session;
    session.cancelLoadFilter = true;
    session.open(historyPath);
    session.csvPath = tempPath("history.csv");

    session.exportHistory();

    // The read error box comes first and the summary second, so a refused first read still ends in
    // a header-only file.
    ASSERT_EQ(session.driver.messageBoxes.size(), 2u);
    EXPECT_EQ(session.driver.messageBoxes[0].text, "The end of file has been reached.");
    EXPECT_EQ(session.driver.messageBoxes[0].caption, "QTB Error");
    EXPECT_EQ(session.driver.messageBoxes[0].icon, forms::MessageBoxIcon::Error);
    EXPECT_EQ(session.driver.messageBoxes[1].text, "Exported rates: 0.");
    EXPECT_EQ(session.driver.messageBoxes[1].caption, "Success");
    EXPECT_EQ(readText(*session.csvPath), header(","));
}

TEST_F(ExportTest, parsing_options_of_the_export_filter_stay_in_force_for_later_loads)
{
    const std::string historyPath = tempPath("h.qtb");
    mkhistory::Options options = bars(20);
    // Bar 5 is written with its high below its low.
    options.corrupt = {{5, mkhistory::Corruption::highBelowLow}};
    const mkhistory::History file = mkhistory::write(options, historyPath);
    Session session;
    session.open(historyPath);
    // With the default options the corrupt bar is still listed.
    ASSERT_EQ(session.window.historyRows().count(), 20); // the library's defaults let it through
    session.setExportFilter = [](Filter& filter) {
        setChecked(filter, "checkBox6", true); // override parsing options
        setChecked(filter, "checkBox5", true); // ignore corrupted rates
    };
    session.csvPath = tempPath("history.csv");

    session.exportHistory();

    // Expected is every bar but index 5, the corrupt one.
    std::vector<QTBRates> kept = file.bars;
    kept.erase(kept.begin() + 5);
    EXPECT_EQ(readText(*session.csvPath), csvOf(kept, 5, ",", "."));
    // The export does not reload the list, which still shows all 20.
    EXPECT_EQ(session.window.historyRows().count(), 20);

    // A reload without an override of its own reads under the options the export applied.
    session.forget();
    // The reload accepts the load filter as it is; its count of 19 shows that the export's parsing
    // options still apply.
    session.button("button3")->click();
    EXPECT_EQ(session.window.historyRows().count(), 19);
}

// ---- Checks, cancelled dialogs and failures --------------------------------------------------------

TEST_F(ExportTest, separator_and_mark_sharing_a_byte_stop_either_export_before_any_dialog)
{
    const std::string historyPath = tempPath("h.qtb");
    mkhistory::write(bars(3), historyPath);
    Session session;
    session.open(historyPath);
    session.csvPath = tempPath("out.csv");
    // The box text is the same for every case and for both buttons.
    const std::string invalid =
        "Invalid CSV parameters.\nSeparator has at least one character in common with decimal mark.\n"
        "Please change your parameters at the regional settings in the control panel.";

    for (const Regional& settings :
         {Regional{u",", u","}, Regional{u", ", u","}, Regional{u"\u00a0", u"\u00b7"}}) {
        regional = settings;
        for (forms::Button* button : {session.button("button4"), session.button("button5")}) {
            // Records are cleared before each click, so every click is judged alone.
            session.forget();
            button->click();
            ASSERT_EQ(session.driver.messageBoxes.size(), 1u);
            EXPECT_EQ(session.driver.messageBoxes[0].text, invalid);
            EXPECT_EQ(session.driver.messageBoxes[0].caption, "Error");
            EXPECT_EQ(session.driver.messageBoxes[0].icon, forms::MessageBoxIcon::Error);
            EXPECT_TRUE(session.driver.dialogs.empty());
            EXPECT_TRUE(session.driver.fileDialogs.empty());
            // No file dialog was answered, so nothing may exist at csvPath.
            EXPECT_FALSE(std::filesystem::exists(*session.csvPath));
        }
    }
}

TEST_F(ExportTest, unavailable_settings_export_with_a_semicolon_and_a_dot)
{
    const std::string historyPath = tempPath("h.qtb");
    const mkhistory::History file = mkhistory::write(bars(4), historyPath);
    Session session;
    session.open(historyPath);
    // Both settings empty, so every locale query answers 0.
    regional = Regional{};
    session.csvPath = tempPath("list.csv");

    session.exportList();

    // Falls back to ";" and "." when neither setting is available.
    EXPECT_EQ(readText(*session.csvPath), csvOf(file.bars, 5, ";", "."));
}

TEST_F(ExportTest, cancelled_save_dialog_writes_nothing_and_shows_nothing)
{
    const std::string historyPath = tempPath("h.qtb");
    mkhistory::write(bars(3), historyPath);
    Session session;
    session.open(historyPath);
    // Both exports see a cancelled save dialog.
    session.csvPath.reset();

    session.exportList();
    EXPECT_EQ(session.driver.fileDialogs.size(), 1u);
    session.exportHistory();
    EXPECT_EQ(session.driver.fileDialogs.size(), 2u);
    // The one form dialog is the history export's filter, accepted before the save dialog is
    // shown.
    EXPECT_EQ(session.driver.dialogs.size(), 1u);

    // Cancelling the save dialog is silent: no summary and no error.
    EXPECT_TRUE(session.driver.messageBoxes.empty());
    EXPECT_TRUE(session.driver.errors.empty());
}

TEST_F(ExportTest, cancelled_export_filter_shows_no_save_dialog)
{
    const std::string historyPath = tempPath("h.qtb");
    mkhistory::write(bars(3), historyPath);
    Session session;
    session.open(historyPath);
    // The load filter is still accepted; only the export filter is cancelled.
    session.cancelExportFilter = true;
    session.csvPath = tempPath("history.csv");

    session.exportHistory();

    EXPECT_EQ(session.driver.dialogs.size(), 1u);
    EXPECT_TRUE(session.driver.fileDialogs.empty());
    EXPECT_TRUE(session.driver.messageBoxes.empty());
    EXPECT_FALSE(std::filesystem::exists(*session.csvPath));
}

TEST_F(ExportTest, file_in_a_missing_folder_shows_the_access_error_and_creates_nothing)
{
    const std::string historyPath = tempPath("h.qtb");
    mkhistory::write(bars(3), historyPath);
    Session session;
    session.open(historyPath);
    const std::string folder = tempPath("missing");
    // The folder is never created, so the file cannot be opened.
    session.csvPath = folder + "/out.csv";

    session.exportList();
    session.exportHistory();

    ASSERT_EQ(session.driver.messageBoxes.size(), 2u);
    for (const auto& box : session.driver.messageBoxes) {
        EXPECT_EQ(box.text, "Couldn't access the specified file.");
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, forms::MessageBoxIcon::Error);
    }
    // Neither export creates the missing folder.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A file replaced or removed before the export is told at once, before the filter and the save
// dialog; one replaced while the save dialog is open is told once it closes.
TEST_F(ExportTest, history_export_of_a_replaced_or_removed_file_asks_nothing_shows_why_and_creates_nothing)
{
    // Three cases: history replaced before the export, history removed before the export, and
    // history replaced while the save dialog is open.
    const struct {
        const char* name;
        bool removed;
        bool whileSaving; // replaced while the save dialog is open
    } cases[] = {
        {"renamed over", false, false}, {"removed", true, false}, {"renamed over while saving", false, true}};
    for (const auto& c : cases) {
        // Labels each failure with its case name.
        SCOPED_TRACE(c.name);
        const std::string historyPath = tempPath("h.qtb");
        mkhistory::write(bars(3), historyPath);
        // A fresh session and file per case, so counts and paths from one case do not carry into
        // the next.
        Session session;
        session.open(historyPath);
        const std::string other = tempPath("other.qtb");
        mkhistory::write(bars(5), other);
        const auto replace = [&] {
            if (c.removed)
                std::filesystem::remove(historyPath);
            else
                std::filesystem::rename(other, historyPath);
        };
        session.csvPath = tempPath("history.csv");
        if (c.whileSaving) {
            // Replaces the session's file-dialog handler. The save dialog replaces the file and
            // then answers csvPath; the open dialog is no longer needed after open().
            session.driver.onFileDialog = [&](const forms::FileDialog&) {
                replace();
                return session.csvPath;
            };
        } else {
            replace();
        }

        session.exportHistory();

        // Before the export, the change is caught before any dialog; while saving, both dialogs
        // have already been shown.
        EXPECT_EQ(session.driver.dialogs.size(), c.whileSaving ? 1u : 0u) << "the filter dialog";
        EXPECT_EQ(session.driver.fileDialogs.size(), c.whileSaving ? 1u : 0u) << "the save dialog";
        ASSERT_EQ(session.driver.messageBoxes.size(), 1u);
        EXPECT_EQ(session.driver.messageBoxes[0].text,
                  "The history file has been replaced or removed since it was opened.\nNothing was read or "
                  "written. Close it and open it again.");
        EXPECT_FALSE(std::filesystem::exists(*session.csvPath));
        // Tidies the second file. In the rename cases it no longer exists, and remove then returns
        // false without throwing.
        std::filesystem::remove(other);
    }
}

TEST_F(ExportTest, failing_writes_show_the_write_error_and_no_summary)
{
    // On Linux, /dev/full fails every write with "no space left", which is what the test needs.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no device that fails every write";
    const std::string historyPath = tempPath("h.qtb");
    mkhistory::write(bars(3), historyPath);
    Session session;
    session.open(historyPath);
    session.csvPath = "/dev/full";

    session.exportList();
    session.exportHistory();

    // Exactly two boxes, one per export, and both are the write error: no summary follows a failed
    // write.
    ASSERT_EQ(session.driver.messageBoxes.size(), 2u);
    for (const auto& box : session.driver.messageBoxes) {
        EXPECT_EQ(box.text, "Write error.");
        EXPECT_EQ(box.caption, "Error");
    }
}

// ---- The lines of the history export ----------------------------------------------------------------

// The export writes every bar with writeCsvRates, whose prices skip printf: the lines must still
// be printf's, whatever the value, the precision, the separator and the mark.
TEST(export_lines, bar_lines_are_those_of_printf)
{
    // Edge values: signed zero, ties and near-ties, tiny and subnormal values, numbers around 2^52
    // and 2^53 where the fraction is lost, huge magnitudes, NaN and negative infinity.
    std::vector<double> prices{0.0,
                               -0.0,
                               1.1345,
                               0.5,
                               2.5,
                               0.125,
                               0.375,
                               1e-7,
                               5e-324,
                               0x1p-11,
                               0x1.fp-12,
                               0x1p52 - 0.5,
                               0x1p52,
                               0x1p53 + 2,
                               1.8446744073709551e19,
                               123456789.987654321,
                               -99999999.5,
                               1e300,
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::infinity()};
    // Exact halves of the last decimal at each precision: printf rounds them to the even digit.
    for (int bits = 1; bits <= 20; ++bits) {
        // 2^-bits is exact in binary, so for example bits 3 gives 0.125, which is an exact half at
        // two decimals. 1 + 3·2^-bits and -5·2^-bits add more such ties at other positions and
        // signs.
        prices.push_back(std::ldexp(1.0, -bits));
        prices.push_back(1.0 + std::ldexp(3.0, -bits));
        prices.push_back(-std::ldexp(5.0, -bits));
    }
    // A fixed seed keeps the random prices the same on every run.
    std::mt19937_64 random(9);
    for (int i = 0; i < 3000; ++i) {
        // Random 64-bit patterns reinterpreted as doubles, which include NaNs, infinities and
        // subnormals.
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        prices.push_back(value);
        // Values from 0 to 999.99999 with at most five decimals, like ordinary prices.
        prices.push_back(static_cast<double>(random() % 100000000) / 100000.0);
    }

    const std::string path = testsupport::tempPath("lines.csv");
    const struct {
        const char* separator;
        const char* mark;
    } texts[] = {{";", "."},
                 {",", ","},
                 {"\t", "\xc2\xb7"},
                 {"<sep>", "--mark--"},
                 {"a long separator", "+ long mark +"}};
    // Precision 0 is compared against printf's "%f", as barLine maps it.
    for (const uint32_t precision : {0u, 1u, 2u, 5u, 7u, 8u, 12u, 19u, 20u}) {
        for (const auto& text : texts) {
            std::vector<std::string> expected;
            {
                // The block ends the stream's scope before the file is read back.
                FileStream stream = openStream(path, streamTruncate);
                // Each bar takes four consecutive prices and the window steps by three, so most
                // prices appear in two positions. The bound keeps prices[i + 3] inside the vector.
                for (size_t i = 0; i + 4 <= prices.size(); i += 3) {
                    // i·86399 moves the date and the time of day forward together; the spread is
                    // the largest uint32 value.
                    QTBRates bar{static_cast<uint32_t>(i * 86399),
                                 prices[i],
                                 prices[i + 1],
                                 prices[i + 2],
                                 prices[i + 3],
                                 static_cast<uint32_t>(i),
                                 4294967295u};
                    writeCsvRates(stream, bar, text.separator, text.mark, precision);
                    std::string line = barLine(bar, precision, text.separator, text.mark);
                    // The CRLF is dropped because crlfLines returns lines without their
                    // terminators.
                    expected.push_back(line.substr(0, line.size() - 2));
                }
                flushCsv(stream);
            }
            const std::vector<std::string> written = crlfLines(readText(path));
            ASSERT_EQ(written.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(written[i], expected[i])
                    << "precision " << precision << ", separator " << text.separator;
        }
    }
    // Removes the shared temporary file after all combinations have run.
    std::remove(path.c_str());
}

} // namespace
