// list_bench - opening a history file and listing every bar in the main window, headless, beside
// the same read through the library alone.
//
// Data file (bench/run makes it with tools/mkhistory in the --data directory):
//   standard.qtb  1,000,000 one-minute bars, the standard separator
//
// Figures:
//   ProgramOpenAndList      the Open button pressed in a fresh main window: the open dialog (the
//                           forms driver chooses the file), the library opens it, the filter
//                           dialog is accepted with "Filter by range" from 0 with count 0, and every
//                           bar is listed (windows of 60 through QTBLoadHistory, one QTBGetRates
//                           per bar, one row per bar). Goal: at most 1 s and 300 MB peak resident.
//   LibraryWindowedRead     the same read without the program: QTBOpenFile, windows of 60 with
//                           QTBLoadHistory and QTBGetRates for every bar, QTBCloseFile.
//   ProgramScrollListed     after listing, the list scrolled to another place and its visible
//                           rows painted (their cell texts are made when shown).
// Each reports peak_MB (the process's peak resident size during the iteration, Qt included) and
// base_MB (the resident size it started from).
//
//     list_bench [--data=DIR] [--benchmark_...]
#include "benchutil.h"
#include "explorer.h"
#include "filter.h"
#include "offscreen.h"
#include "qtb.h"
#include "testing.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr uint32_t fileBars = 1000000;

// A field of /proc/self/status in MiB ("VmHWM", "VmRSS"); 0 when it cannot be read.
double statusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.starts_with(key))
            return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0; // kB
    }
    return 0;
}

// Starts the peak resident size again from the current resident size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A main window whose Open button lists the whole file: the driver chooses the file and accepts
// the filter with a range from 0 with count 0 (no limit).
struct Window {
    forms::testing::Driver driver;
    explorer::Explorer explorer;

    explicit Window(const std::string& path)
    {
        driver.onFileDialog = [path](const forms::FileDialog&) { return std::optional(path); };
        driver.onDialog = [](forms::Form& form) {
            if (auto* filter = dynamic_cast<explorer::Filter*>(&form)) {
                if (auto* range = filter->findChild<QCheckBox*>("checkBox1"); !range->isChecked())
                    range->click();
                filter->findChild<QLineEdit*>("textBox1")->setText("0");
                filter->findChild<QLineEdit*>("textBox2")->setText("0");
                filter->acceptButton()->click();
            }
            return forms::DialogResult::None;
        };
    }
    bool open()
    {
        forms::testing::control<QPushButton>(explorer, "button1")->click();
        return explorer.fileOpen() && driver.messageBoxes.empty() &&
               explorer.historyRows().count() == static_cast<int>(fileBars);
    }
};

void setFigure(benchmark::State& state, double seconds, double bars, double rawSeconds)
{
    const double perIteration = seconds / static_cast<double>(state.iterations());
    state.counters["bars/s"] = bars > 0 && perIteration > 0 ? bars / perIteration : 0;
    state.counters["ms"] = perIteration * 1e3;
    state.counters["raw_ms"] = rawSeconds * 1e3;
    state.counters["ratio"] = rawSeconds > 0 ? perIteration / rawSeconds : 0;
}

void ProgramOpenAndList(benchmark::State& state)
{
    const std::string path = benchutil::dataFile("standard.qtb");
    double seconds = 0;
    double peak = 0;
    double base = 0;
    for (auto _ : state) {
        auto window = std::make_unique<Window>(path);
        resetPeak();
        base = std::max(base, statusMiB("VmRSS"));
        const auto start = std::chrono::steady_clock::now();
        const bool listed = window->open();
        const auto end = std::chrono::steady_clock::now();
        peak = std::max(peak, statusMiB("VmHWM"));
        seconds += std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!listed) {
            state.SkipWithError("the file was not listed whole");
            break;
        }
        window.reset(); // closes the file
    }
    setFigure(state, seconds, fileBars, benchutil::rawReadSeconds(path));
    state.counters["peak_MB"] = peak;
    state.counters["base_MB"] = base;
}

void LibraryWindowedRead(benchmark::State& state)
{
    const std::string path = benchutil::dataFile("standard.qtb");
    const std::u16string widePath = benchutil::wide(path);
    double seconds = 0;
    double peak = 0;
    double base = 0;
    for (auto _ : state) {
        resetPeak();
        base = std::max(base, statusMiB("VmRSS"));
        const auto start = std::chrono::steady_clock::now();
        uint32_t handle = 0;
        if (!benchutil::check(state, QTBOpenFile(widePath.c_str(), &handle), "QTBOpenFile"))
            break;
        uint32_t bars = 0;
        uint32_t skip = 0;
        uint32_t loaded = 0;
        QTBRates rates{};
        double sum = 0;
        do {
            if (!benchutil::check(state, QTBLoadHistory(handle, 1, skip, 60, &loaded), "QTBLoadHistory"))
                break;
            for (uint32_t i = 0; i < loaded; ++i) {
                QTBGetRates(handle, i, &rates);
                sum += rates.close;
            }
            skip += loaded;
            bars += loaded;
        } while (loaded != 0);
        QTBCloseFile(handle);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum);
        peak = std::max(peak, statusMiB("VmHWM"));
        seconds += std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (bars != fileBars) {
            state.SkipWithError("the read did not deliver every bar");
            break;
        }
    }
    setFigure(state, seconds, fileBars, benchutil::rawReadSeconds(path));
    state.counters["peak_MB"] = peak;
    state.counters["base_MB"] = base;
}

void ProgramScrollListed(benchmark::State& state)
{
    const std::string path = benchutil::dataFile("standard.qtb");
    Window window(path);
    window.explorer.showWindow();
    if (!window.open()) {
        state.SkipWithError("the file was not listed whole");
        return;
    }
    auto* list = forms::testing::control<forms::ListView>(window.explorer, "listView1");
    int row = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        row = (row + 333331) % static_cast<int>(fileBars); // far jumps over the whole list
        list->scrollTo(list->model()->index(row, 0));
        benchmark::DoNotOptimize(list->viewport()->grab());
    }
    setFigure(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0, 0);
    state.counters["peak_MB"] = statusMiB("VmHWM");
}

BENCHMARK(ProgramOpenAndList)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(LibraryWindowedRead)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(ProgramScrollListed)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    testsupport::useOffscreenPlatformUnlessChosen();
    QApplication application(argc, argv);
    return benchutil::main(argc, argv, "Open and list in the program, and the same read in the library");
}
