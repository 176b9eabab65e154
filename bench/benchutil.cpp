// benchutil.cpp - data files, the raw read() baseline, the figures and the table.
#include "benchutil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace benchutil {
namespace {

// The data directory. main() replaces it when a --data=DIR argument is given, and dataFile and
// outputFile build every path from it, so the flag is read before any benchmark runs.
std::string data = "bench-data";

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's runs in their order. For an even count
// it returns the upper middle: of {4,1,3,2} it returns 3. An empty vector would index past its
// end, so times must be at least 1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads up to `limit` bytes of the file at path with read() calls of 64 KiB; returns the bytes
// read (summed into a checksum the compiler cannot drop).
std::size_t readPlain(const std::string& path, std::size_t limit)
{
    // Allocated once and reused by every call, so no timed run pays for the allocation.
    static std::vector<unsigned char> buffer(64 * 1024);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        // A file that cannot be opened ends the whole program with status 2 instead of yielding a
        // figure.
        std::exit(2);
    }
    std::size_t total = 0;
    while (total < limit) {
        // With limit 15241, the first read asks for 15241 bytes. With the largest size_t, every
        // read asks for the full 65536.
        const std::size_t want = std::min(buffer.size(), limit - total);
        const ssize_t got = ::read(fd, buffer.data(), want);
        // End of file (0) and an error (-1) both end the loop. An error goes unreported, and total
        // holds only the bytes read before it.
        if (got <= 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
        benchmark::DoNotOptimize(buffer[0]);
    }
    ::close(fd);
    return total;
}

// One line of the table. A failed run keeps 0 in every number.
struct Row {
    std::string name;
    double barsPerSecond;
    double ms;
    double rawMs;
    double ratio;
};

// The console output as usual, and every figure kept for the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter(const char* title, const Summary& summary) : title_(title), summary_(summary) {}

    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred) {
                // A failed run still gets a line, with the error in its name, so the table shows
                // it.
                rows_.push_back({figureName(run) + " (failed: " + run.error_message + ")", 0, 0, 0, 0});
                continue;
            }
            // Only a run without repetitions, or the median aggregate of repeated runs, makes a
            // line. Single repetitions, means and deviations are passed over, so each figure
            // appears once.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!single && !median) {
                continue;
            }
            const auto counter = [&](const char* key) {
                const auto found = run.counters.find(key);
                // A counter the run did not record reads as 0.
                return found == run.counters.end() ? 0.0 : static_cast<double>(found->second);
            };
            rows_.push_back(
                {figureName(run), counter("bars/s"), counter("ms"), counter("raw_ms"), counter("ratio")});
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Starts at 6, the length of the "figure" heading, so the column is never narrower than
        // its title.
        std::size_t width = 6;
        for (const Row& row : rows_) {
            width = std::max(width, row.name.size());
        }
        std::FILE* out = stdout;
        // Both stdout and the reporter's stream are flushed first, so the table follows the
        // console output instead of mixing with it.
        std::fflush(out);
        GetOutputStream().flush();
        std::fprintf(out, "\n%s (medians; raw = the same file read with plain read() calls)\n", title_);
        std::fprintf(out, "%-*s  %14s  %11s  %11s  %8s\n", static_cast<int>(width), "figure", "bars/s",
                     "time ms", "raw ms", "ratio");
        for (const Row& row : rows_) {
            char bars[32] = "-";
            // A figure with no bars per second shows "-". For example, 2.5e6 prints "2.50M".
            if (row.barsPerSecond > 0) {
                std::snprintf(bars, sizeof bars, "%.2fM", row.barsPerSecond / 1e6);
            }
            std::fprintf(out, "%-*s  %14s  %11.3f  %11.3f  %8.2f\n", static_cast<int>(width),
                         row.name.c_str(), bars, row.ms, row.rawMs, row.ratio);
        }
        // An empty Summary tests false, and then no lines follow the table.
        if (summary_) {
            std::map<std::string, double> ms;
            for (const Row& row : rows_) {
                // Keyed by name, so two rows with the same name keep the later time.
                ms[row.name] = row.ms;
            }
            std::fputs(summary_(ms).c_str(), out);
        }
        std::fputs("\n", out); // the table ends at its first empty line
        std::fflush(out);
    }

private:
    // The benchmark's name without the "/real_time" that UseRealTime() appends.
    static std::string figureName(const Run& run)
    {
        std::string name = run.run_name.str();
        const std::string suffix = "/real_time";
        // The name must be longer than the suffix: "raw read/standard/real_time" becomes "raw
        // read/standard", while a bare "/real_time" stays whole.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            name.resize(name.size() - suffix.size());
        }
        return name;
    }

    const char* title_;
    // A reference, so the Summary given to main must outlive the reporter. It does, because the
    // reporter lives only inside that call.
    const Summary& summary_;
    std::vector<Row> rows_;
};

} // namespace

const std::string& dataDir()
{
    return data;
}

std::string dataFile(const std::string& name)
{
    const std::string path = data + "/" + name;
    struct stat info {};
    // Only checks that stat succeeds. A missing file or an unreadable directory exits with status
    // 2.
    if (::stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr, "missing %s: bench/run makes the data files with tools/mkhistory\n",
                     path.c_str());
        std::exit(2);
    }
    return path;
}

std::string outputFile(const std::string& name)
{
    // No existence check, unlike dataFile, since the output file may not exist yet.
    return data + "/" + name;
}

std::u16string wide(const std::string& path)
{
    // Each byte becomes one code unit, so a multibyte UTF-8 path does not map to its characters.
    return std::u16string(path.begin(), path.end());
}

double rawReadSeconds(const std::string& path, int times)
{
    std::vector<double> runs;
    for (int i = 0; i < times; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The largest size_t as the limit, so only end of file stops the read.
        readPlain(path, static_cast<std::size_t>(-1));
        runs.push_back(secondsSince(start));
    }
    return median(runs);
}

double rawHeaderSeconds(const std::string& path, std::size_t bytes, int times)
{
    std::vector<double> runs;
    for (int i = 0; i < times; ++i) {
        const auto start = std::chrono::steady_clock::now();
        readPlain(path, bytes);
        runs.push_back(secondsSince(start));
    }
    return median(runs);
}

void Figure::finish(double barsPerIteration, double rawSeconds)
{
    // For example, 3.2 s since construction minus 0.2 s paused gives 3.0 s counted.
    const double counted = secondsSince(start_) - std::chrono::duration<double>(paused_).count();
    // 3.0 s over 1000 iterations is 3 ms. With 1,000,000 bars that is about 333M bars/s, and
    // against a 1.5 ms raw read the ratio is 2.
    const double perIteration = counted / static_cast<double>(state_.iterations());
    state_.counters["bars/s"] = perIteration > 0 ? barsPerIteration / perIteration : 0;
    state_.counters["ms"] = perIteration * 1e3;
    state_.counters["raw_ms"] = rawSeconds * 1e3;
    state_.counters["ratio"] = rawSeconds > 0 ? perIteration / rawSeconds : 0;
}

bool check(benchmark::State& state, uint32_t code, const char* call)
{
    if (code == 0) {
        return true;
    }
    // For example "QTB2CSV returned 3". The caller must leave its loop when this returns false.
    state.SkipWithError((std::string(call) + " returned " + std::to_string(code)).c_str());
    return false;
}

int main(int argc, char** argv, const char* title, const Summary& summary)
{
    // Our own flag first; Google Benchmark then sees only its own.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        // argv[0] always passes through. A later --data overrides an earlier one.
        if (i > 0 && std::strncmp(argv[i], "--data=", 7) == 0) {
            data = argv[i] + 7;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    // Initialize takes out the flags it recognises and lowers count. Anything left over is
    // reported, and the program exits with 1.
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) {
        return 1;
    }
    TableReporter reporter(title, summary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchutil
