// export_bench - the program's export of the filtered history to CSV, headless, beside the
// library's own conversion of the same file in the same run.
//
// Data file (bench/run makes it with tools/mkhistory in the --data directory):
//   standard.qtb  1,000,000 one-minute bars, the standard separator
//
// Figures:
//   ProgramHistoryExport  the history Export button pressed in a main window that has the file
//                         open and nothing listed: the regional settings (";" and "."), the
//                         export filter accepted as it stands (period 1, no range, no dates), the
//                         save dialog (the forms driver chooses the file), the windows of 60 bars
//                         through QTBLoadHistory with one QTBGetRates per bar, one line per bar by
//                         the program's CSV writer, and the summary box.
//   LibraryQTB2CSV        QTB2CSV of the same file at period 1 with ";" and ".".
// Goal: the program writes at no less than half the library's bars per second. Before the
// figures, the two CSV files are compared: they must be the same bytes.
//
//     export_bench [--data=DIR] [--benchmark_...]
#include "benchutil.h"
#include "explorer.h"
#include "filter.h"
#include "offscreen.h"
#include "qtb.h"
#include "regional.h"
#include "testing.h"

#include <QApplication>
#include <QPushButton>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

constexpr uint32_t fileBars = 1000000;

// The user's settings as the program reads them: the list separator ";" and the mark ".".
int benchLocaleInfo(uint32_t, uint32_t item, char16_t* buffer, int size)
{
    if (size == 0)
        return 2;
    if (size < 2 || buffer == nullptr)
        return 0;
    buffer[0] = item == explorer::LOCALE_SLIST ? u';' : u'.';
    buffer[1] = 0;
    return 2;
}

// A main window with the history file open and nothing listed. The driver chooses the history
// file in the open dialog and csvPath in the save dialog, cancels the load filter, accepts the
// export filter as it stands and answers every box with OK.
struct Window {
    forms::testing::Driver driver;
    explorer::Explorer explorer;

    Window(const std::string& historyPath, const std::string& csvPath)
    {
        driver.onFileDialog = [historyPath, csvPath](const forms::FileDialog& dialog) {
            return std::optional(dialog.kind == forms::FileDialog::Kind::Open ? historyPath : csvPath);
        };
        driver.onDialog = [this](forms::Form& form) {
            if (&form != explorer.exportFilter())
                return forms::DialogResult::Cancel;
            form.acceptButton()->click();
            return forms::DialogResult::None;
        };
        forms::testing::control<QPushButton>(explorer, "button1")->click();
    }

    // Presses the history Export button; true when the summary box counted every bar and
    // nothing else was shown.
    bool exportHistory()
    {
        driver.messageBoxes.clear();
        forms::testing::control<QPushButton>(explorer, "button5")->click();
        char expected[64];
        std::snprintf(expected, sizeof expected, "Exported rates: %u.", fileBars);
        return driver.messageBoxes.size() == 1 && driver.messageBoxes[0].text == expected;
    }
};

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ProgramHistoryExport(benchmark::State& state)
{
    const std::string path = benchutil::dataFile("standard.qtb");
    const std::string csvPath = benchutil::outputFile("program-export.csv");
    Window window(path, csvPath);
    if (!window.explorer.fileOpen() || window.explorer.historyRows().count() != 0) {
        state.SkipWithError("the file did not open with nothing listed");
        return;
    }
    // Both roads must write the same file before their speeds mean anything.
    const std::string reference = benchutil::outputFile("library-reference.csv");
    uint32_t exported = 0;
    if (!window.exportHistory() ||
        QTB2CSV(benchutil::wide(path).c_str(), benchutil::wide(reference).c_str(), u";", u".", 0, 1, 0, 0,
                &exported) != 0 ||
        readText(csvPath) != readText(reference)) {
        state.SkipWithError("the program's export and QTB2CSV do not write the same file");
        return;
    }
    std::remove(reference.c_str());
    benchutil::Figure figure(state);
    for (auto _ : state) {
        if (!window.exportHistory()) {
            state.SkipWithError("the export did not write every bar");
            break;
        }
    }
    figure.finish(fileBars, benchutil::rawReadSeconds(path));
}

void LibraryQTB2CSV(benchmark::State& state)
{
    const std::string path = benchutil::dataFile("standard.qtb");
    const std::u16string source = benchutil::wide(path);
    const std::u16string target = benchutil::wide(benchutil::outputFile("library-export.csv"));
    benchutil::Figure figure(state);
    for (auto _ : state) {
        uint32_t exported = 0;
        if (!benchutil::check(
                state, QTB2CSV(source.c_str(), target.c_str(), u";", u".", 0, 1, 0, 0, &exported), "QTB2CSV"))
            break;
        benchmark::DoNotOptimize(exported);
    }
    figure.finish(fileBars, benchutil::rawReadSeconds(path));
}

BENCHMARK(ProgramHistoryExport)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(LibraryQTB2CSV)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    testsupport::useOffscreenPlatformUnlessChosen();
    QApplication application(argc, argv);
    explorer::setLocaleInfoFunction(benchLocaleInfo);
    return benchutil::main(argc, argv, "History export in the program, and QTB2CSV in the library");
}
