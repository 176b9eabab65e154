// library_bench - the library's main paths through its C interface, each beside the raw read()
// of the same file.
//
// Data files (bench/run makes them with tools/mkhistory in the --data directory):
//   standard.qtb  1,000,000 one-minute bars, the standard separator
//   junk.qtb      the same count with up to 8 junk bytes after every body
//   none.qtb      the same count with no separator between bars
//
// Figures (bars/s counts the one-minute bars of the file that a call reads):
//   QTB2CSV at periods 1 and 60, QTBExportCSV at period 1, whole-file QTBLoadHistory with
//   fastParse off and on (reloads on one handle, and the first load on a new handle), the
//   program's reading pattern (windows of 60 with QTBLoadHistory, then
//   QTBGetRates for every bar), a one-bar commit near the end of the file, commits of 1,000,000
//   updates queued in random order and a commit of 100,000 distinct bars, every 10th of the file
//   (against the read plus one pwrite() per written bar), and QTBOpenFile with QTBCloseFile
//   (against opening, reading the header and closing with plain calls).
//
//     library_bench [--data=DIR] [--benchmark_...]
//     library_bench --commit-once FILE   one commit of 100,000 distinct bars of FILE (1,000,000
//                                        bars, the standard separator) with their own values, and
//                                        the number of bars it wrote
//     library_bench --queue-once FILE    the same without the commit (the transaction is dropped
//                                        at close): bench/run subtracts its system calls to count
//                                        those of the commit with strace -c
#include "benchutil.h"
#include "qtb.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using benchutil::check;
using benchutil::Figure;

struct DataFile {
    const char* name;   // shown in the figure's name
    const char* file;   // under the data directory
    uint32_t separator; // the separator the file was written with
};

constexpr DataFile standardFile{"standard", "standard.qtb", QTB_SEPARATOR_STANDARD};
constexpr DataFile junkFile{"junk", "junk.qtb", QTB_SEPARATOR_STANDARD};
constexpr DataFile noneFile{"none", "none.qtb", QTB_SEPARATOR_NONE};

// An open handle on a data file, with its options applied; closed at the end of the benchmark.
class OpenFile {
public:
    OpenFile(benchmark::State& state, const DataFile& data, bool fastParse)
        : path_(benchutil::dataFile(data.file))
    {
        ok_ = check(state, QTBOpenFile(benchutil::wide(path_).c_str(), &handle_), "QTBOpenFile");
        if (ok_) {
            QTBParsingOptions options{};
            options.separator = data.separator;
            options.fastParse = fastParse ? 1 : 0;
            ok_ = check(state, QTBSetParsingOptions(handle_, options), "QTBSetParsingOptions");
        }
    }
    ~OpenFile()
    {
        if (handle_ != 0) {
            QTBCloseFile(handle_);
        }
    }
    bool ok() const { return ok_; }
    uint32_t handle() const { return handle_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    uint32_t handle_ = 0;
    bool ok_ = false;
};

// The number of bars the file holds under its own separator (one whole load, made once).
uint32_t barsIn(const DataFile& data)
{
    static std::map<std::string, uint32_t> counts;
    const auto found = counts.find(data.file);
    if (found != counts.end()) {
        return found->second;
    }
    uint32_t handle = 0;
    uint32_t count = 0;
    if (QTBOpenFile(benchutil::wide(benchutil::dataFile(data.file)).c_str(), &handle) == 0) {
        QTBParsingOptions options{};
        options.separator = data.separator;
        QTBSetParsingOptions(handle, options);
        QTBLoadHistory(handle, 1, 0, 0, &count);
        QTBCloseFile(handle);
    }
    counts[data.file] = count;
    return count;
}

void rawRead(benchmark::State& state, const DataFile& data)
{
    const std::string path = benchutil::dataFile(data.file);
    const uint32_t bars = barsIn(data);
    Figure figure(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(benchutil::rawReadSeconds(path, 1));
    }
    figure.finish(bars, benchutil::rawReadSeconds(path));
}

void qtb2csv(benchmark::State& state, const DataFile& data, uint32_t period)
{
    const std::string path = benchutil::dataFile(data.file);
    const std::u16string source = benchutil::wide(path);
    const std::u16string target =
        benchutil::wide(benchutil::outputFile(std::string("qtb2csv-") + data.name + ".csv"));
    const uint32_t bars = barsIn(data);
    Figure figure(state);
    for (auto _ : state) {
        uint32_t exported = 0;
        if (!check(state, QTB2CSV(source.c_str(), target.c_str(), u";", u".", 0, period, 0, 0, &exported),
                   "QTB2CSV")) {
            break;
        }
        benchmark::DoNotOptimize(exported);
    }
    figure.finish(bars, benchutil::rawReadSeconds(path));
}

void exportCsv(benchmark::State& state, const DataFile& data, uint32_t period)
{
    OpenFile file(state, data, false);
    if (!file.ok()) {
        return;
    }
    const std::u16string target =
        benchutil::wide(benchutil::outputFile(std::string("exportcsv-") + data.name + ".csv"));
    const uint32_t bars = barsIn(data);
    Figure figure(state);
    for (auto _ : state) {
        uint32_t exported = 0;
        // Skip 0 is below the cursor's bar count after the first export, so each one rewinds
        // and reads the whole file.
        if (!check(state, QTBExportCSV(file.handle(), target.c_str(), u";", u".", 0, period, 0, 0, &exported),
                   "QTBExportCSV")) {
            break;
        }
        benchmark::DoNotOptimize(exported);
    }
    figure.finish(bars, benchutil::rawReadSeconds(file.path()));
}

void loadWhole(benchmark::State& state, const DataFile& data, bool fastParse)
{
    OpenFile file(state, data, fastParse);
    if (!file.ok()) {
        return;
    }
    const uint32_t bars = barsIn(data);
    // One load first, so that every timed load reuses the cache's memory (the first load on a
    // new handle has a figure of its own).
    uint32_t warm = 0;
    if (!check(state, QTBLoadHistory(file.handle(), 1, 0, 0, &warm), "QTBLoadHistory")) {
        return;
    }
    Figure figure(state);
    for (auto _ : state) {
        uint32_t loaded = 0;
        if (!check(state, QTBLoadHistory(file.handle(), 1, 0, 0, &loaded), "QTBLoadHistory")) {
            break;
        }
        if (loaded != bars) {
            state.SkipWithError("the load did not cache every bar");
            break;
        }
    }
    figure.finish(bars, benchutil::rawReadSeconds(file.path()));
}

// A whole load on a handle opened for it: the cache's memory is new to the process, as at the
// first load after opening a file (the figures above reload on one handle, whose cache keeps its
// memory).
void loadFirst(benchmark::State& state, const DataFile& data)
{
    const std::string path = benchutil::dataFile(data.file);
    const std::u16string source = benchutil::wide(path);
    const uint32_t bars = barsIn(data);
    Figure figure(state);
    for (auto _ : state) {
        uint32_t handle = 0;
        uint32_t loaded = 0;
        if (!check(state, QTBOpenFile(source.c_str(), &handle), "QTBOpenFile")) {
            break;
        }
        const uint32_t code = QTBLoadHistory(handle, 1, 0, 0, &loaded);
        QTBCloseFile(handle);
        if (!check(state, code, "QTBLoadHistory")) {
            break;
        }
        if (loaded != bars) {
            state.SkipWithError("the load did not cache every bar");
            break;
        }
    }
    figure.finish(bars, benchutil::rawReadSeconds(path));
}

// The program's reading loop: windows of 60 bars at period 1, every bar copied out with
// QTBGetRates, until a window comes back empty at the end of the file.
void windowsOf60(benchmark::State& state, const DataFile& data, bool fastParse)
{
    OpenFile file(state, data, fastParse);
    if (!file.ok()) {
        return;
    }
    const uint32_t bars = barsIn(data);
    Figure figure(state);
    for (auto _ : state) {
        uint32_t skip = 0;
        uint64_t sum = 0;
        for (;;) {
            uint32_t loaded = 0;
            if (!check(state, QTBLoadHistory(file.handle(), 1, skip, 60, &loaded), "QTBLoadHistory")) {
                break;
            }
            if (loaded == 0) {
                break;
            }
            for (uint32_t i = 0; i < loaded; ++i) {
                QTBRates rates;
                if (QTBGetRates(file.handle(), i, &rates) != 0) {
                    state.SkipWithError("QTBGetRates failed");
                    break;
                }
                sum += rates.time;
            }
            skip += loaded;
        }
        if (skip != bars) {
            state.SkipWithError("the windows did not deliver every bar");
            break;
        }
        benchmark::DoNotOptimize(sum);
    }
    figure.finish(bars, benchutil::rawReadSeconds(file.path()));
}

// One transaction that rewrites the tenth bar from the end with its own values, as the program's
// editor does for one bar: begin, one update, commit. The commit parses from the start of the bar
// area to that bar (its cursor stands after the bar from the previous commit, so it rewinds).
void commitNearEnd(benchmark::State& state, const DataFile& data)
{
    OpenFile file(state, data, false);
    if (!file.ok()) {
        return;
    }
    const uint32_t barIndex = barsIn(data) - 10;
    uint32_t loaded = 0;
    QTBRates bar;
    if (!check(state, QTBLoadHistory(file.handle(), 1, barIndex, 1, &loaded), "QTBLoadHistory") ||
        !check(state, QTBGetRates(file.handle(), 0, &bar), "QTBGetRates")) {
        return;
    }
    QTBUnloadHistory(file.handle());
    Figure figure(state);
    for (auto _ : state) {
        uint32_t written = 0;
        if (!check(state, QTBBeginTransaction(file.handle()), "QTBBeginTransaction") ||
            !check(state, QTBUpdateRates(file.handle(), barIndex, bar), "QTBUpdateRates") ||
            !check(state, QTBCommitTransaction(file.handle(), &written), "QTBCommitTransaction")) {
            break;
        }
        if (written != 1) {
            state.SkipWithError("the commit did not write its bar");
            break;
        }
    }
    figure.finish(barIndex + 1.0, benchutil::rawReadSeconds(file.path()));
}

// Reading the file with plain read() calls, then writing the 38-byte body of each of `bars` back
// in place with one pwrite() (the bytes that stand there, so the file keeps them): the least I/O a
// commit of those bars does. Bodies lie at fixed offsets in a file with the standard separator
// and no junk. The median of `times` runs.
double rawReadAndWriteSeconds(const std::string& path, const std::vector<uint32_t>& bars, int times = 5)
{
    constexpr uint64_t firstBody = 15241 + 4; // after the header and the first separator
    constexpr uint64_t stride = 4 + 38;
    const auto offset = [&](uint32_t bar) { return static_cast<off_t>(firstBody + stride * bar); };
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::vector<std::array<unsigned char, 38>> bodies(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        if (::pread(fd, bodies[i].data(), 38, offset(bars[i])) != 38) {
            ::close(fd);
            return 0;
        }
    }
    std::vector<double> runs;
    for (int run = 0; run < times; ++run) {
        const double read = benchutil::rawReadSeconds(path, 1);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < bars.size(); ++i) {
            benchmark::DoNotOptimize(::pwrite(fd, bodies[i].data(), 38, offset(bars[i])));
        }
        const std::chrono::duration<double> writes = std::chrono::steady_clock::now() - start;
        runs.push_back(read + writes.count());
    }
    ::close(fd);
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// The values of every bar of the file at period 1, from one whole load (the cache is emptied
// after it); empty when a call fails.
std::vector<QTBRates> barValues(uint32_t handle)
{
    uint32_t loaded = 0;
    if (QTBLoadHistory(handle, 1, 0, 0, &loaded) != 0) {
        return {};
    }
    std::vector<QTBRates> values(loaded);
    for (uint32_t i = 0; i < loaded; ++i) {
        if (QTBGetRates(handle, i, &values[i]) != 0) {
            return {};
        }
    }
    QTBUnloadHistory(handle);
    return values;
}

enum class Order { ascending, random };

// The bar indices of a large transaction: `updates` updates to `distinctBars` bars spread evenly
// over the file's `bars` (every bars / distinctBars-th bar from bar 0), each bar as often as the
// others, in ascending or random order.
std::vector<uint32_t> queueOf(uint32_t bars, uint32_t updates, uint32_t distinctBars, Order order)
{
    const uint32_t spacing = bars / distinctBars;
    std::vector<uint32_t> queue(updates);
    for (uint32_t n = 0; n < updates; ++n) {
        queue[n] = n % distinctBars * spacing;
    }
    if (order == Order::random) {
        std::shuffle(queue.begin(), queue.end(), std::mt19937(15));
    } else {
        std::sort(queue.begin(), queue.end());
    }
    return queue;
}

// Begins a transaction and queues one update per entry of queue, each carrying its bar's own
// values, so that the commit leaves the file's bytes as they are. The first code other than 0.
uint32_t queueUpdates(uint32_t handle, const std::vector<uint32_t>& queue,
                      const std::vector<QTBRates>& values)
{
    uint32_t code = QTBBeginTransaction(handle);
    for (const uint32_t barIndex : queue) {
        if (code != 0) {
            break;
        }
        code = QTBUpdateRates(handle, barIndex, values[barIndex]);
    }
    return code;
}

// One large transaction on the data file: `updates` updates to `distinctBars` bars (0: every bar
// of the file), queued in the given order (queueOf). Only the commit is timed (the queue is filled
// while the figure pauses): it orders the queue (in order already when ascending), parses from
// the first bar to the last queued one and writes each distinct bar once. Against the read plus
// one pwrite() per written bar.
void commitLarge(benchmark::State& state, const DataFile& data, uint32_t updates, uint32_t distinctBars,
                 Order order)
{
    OpenFile file(state, data, false);
    if (!file.ok()) {
        return;
    }
    const std::vector<QTBRates> values = barValues(file.handle());
    const auto bars = static_cast<uint32_t>(values.size());
    if (distinctBars == 0) {
        distinctBars = bars;
    }
    if (bars == 0 || bars < distinctBars) {
        state.SkipWithError("the data file holds fewer bars than the transaction updates");
        return;
    }
    const std::vector<uint32_t> queue = queueOf(bars, updates, distinctBars, order);
    const std::vector<uint32_t> written = queueOf(bars, distinctBars, distinctBars, Order::ascending);

    // Measured first: the figure's time runs until finish(), and these writes take seconds.
    const double raw = rawReadAndWriteSeconds(file.path(), written);
    Figure figure(state);
    for (auto _ : state) {
        figure.pause();
        const uint32_t queued = queueUpdates(file.handle(), queue, values);
        figure.resume();
        uint32_t count = 0;
        if (!check(state, queued, "QTBUpdateRates") ||
            !check(state, QTBCommitTransaction(file.handle(), &count), "QTBCommitTransaction")) {
            break;
        }
        if (count != distinctBars) {
            state.SkipWithError("the commit did not write every queued bar");
            break;
        }
    }
    figure.finish(written.back() + 1.0, raw);
}

// The commit of 100,000 distinct bars: one update to every 10th bar of the file, queued in
// ascending order as the program queues its edits. Every 10th bar rather than the first 100,000:
// the bodies lie 420 bytes apart over the whole file, as edits spread over a history do, and the
// commit parses all of it; the first 100,000 would lie side by side in a tenth of the file. The
// queue is in order already, so the commit is its parse and its writes (the figures of 1,000,000
// updates in random order add the ordering).
constexpr uint32_t distinctCommitBars = 100000;

void commitDistinct(benchmark::State& state, const DataFile& data)
{
    commitLarge(state, data, distinctCommitBars, distinctCommitBars, Order::ascending);
}

// The transaction of commitDistinct once on the file at path (standard separator), committed
// or, for the baseline of its system calls, dropped at close. The bars written (or queued
// without a commit); 0 when a call fails or the commit wrote fewer bars than it queued.
uint32_t commitDistinctOnce(const std::string& path, bool commit)
{
    uint32_t handle = 0;
    if (QTBOpenFile(benchutil::wide(path).c_str(), &handle) != 0) {
        return 0;
    }
    QTBParsingOptions options{};
    options.separator = QTB_SEPARATOR_STANDARD;
    const std::vector<QTBRates> values =
        QTBSetParsingOptions(handle, options) == 0 ? barValues(handle) : std::vector<QTBRates>{};
    uint32_t count = 0;
    if (values.size() >= distinctCommitBars) {
        const std::vector<uint32_t> queue = queueOf(static_cast<uint32_t>(values.size()), distinctCommitBars,
                                                    distinctCommitBars, Order::ascending);
        if (queueUpdates(handle, queue, values) == 0) {
            if (!commit) {
                count = distinctCommitBars;
            } else if (QTBCommitTransaction(handle, &count) != 0 || count != distinctCommitBars) {
                count = 0;
            }
        }
    }
    QTBCloseFile(handle);
    return count;
}

// Opening checks the header (version, marker, symbol, precision); against open, read of the
// header's bytes and close with plain calls.
void openClose(benchmark::State& state, const DataFile& data)
{
    const std::string path = benchutil::dataFile(data.file);
    const std::u16string source = benchutil::wide(path);
    Figure figure(state);
    for (auto _ : state) {
        uint32_t handle = 0;
        if (!check(state, QTBOpenFile(source.c_str(), &handle), "QTBOpenFile") ||
            !check(state, QTBCloseFile(handle), "QTBCloseFile")) {
            break;
        }
    }
    constexpr std::size_t headerBytes = 15241; // up to the end of the precision
    figure.finish(0, benchutil::rawHeaderSeconds(path, headerBytes));
}

template <class Function, class... Args>
void add(const std::string& name, Function function, Args... args)
{
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) { function(state, args...); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

void registerAll()
{
    for (const DataFile* data : {&standardFile, &junkFile, &noneFile}) {
        add(std::string("raw read/") + data->name, rawRead, *data);
    }
    for (const DataFile* data : {&standardFile, &junkFile}) {
        add(std::string("QTB2CSV period 1/") + data->name, qtb2csv, *data, 1u);
    }
    add("QTB2CSV period 60/standard", qtb2csv, standardFile, 60u);
    add("QTBExportCSV period 1/standard", exportCsv, standardFile, 1u);
    for (const DataFile* data : {&standardFile, &junkFile, &noneFile}) {
        add(std::string("QTBLoadHistory whole, fastParse off/") + data->name, loadWhole, *data, false);
        add(std::string("QTBLoadHistory whole, fastParse on/") + data->name, loadWhole, *data, true);
    }
    add("QTBOpenFile + first whole load + close/standard", loadFirst, standardFile);
    add("windows of 60 + QTBGetRates, fastParse off/standard", windowsOf60, standardFile, false);
    add("windows of 60 + QTBGetRates, fastParse on/standard", windowsOf60, standardFile, true);
    add("commit of one bar near the end/standard", commitNearEnd, standardFile);
    add("commit of 1,000,000 updates in random order, every bar once/standard", commitLarge, standardFile,
        1000000u, 0u, Order::random);
    add("commit of 1,000,000 updates in random order to 1,000 bars/standard", commitLarge, standardFile,
        1000000u, 1000u, Order::random);
    add("commit of 100,000 distinct bars/standard", commitDistinct, standardFile);
    add("QTBOpenFile + QTBCloseFile/standard", openClose, standardFile);
}

} // namespace

int main(int argc, char** argv)
{
    const bool commitOnce = argc == 3 && std::strcmp(argv[1], "--commit-once") == 0;
    if (commitOnce || (argc == 3 && std::strcmp(argv[1], "--queue-once") == 0)) {
        const uint32_t bars = commitDistinctOnce(argv[2], commitOnce);
        std::printf("%u\n", bars);
        return bars == 0 ? 1 : 0;
    }
    registerAll();
    return benchutil::main(argc, argv, "qtb library benchmarks");
}
