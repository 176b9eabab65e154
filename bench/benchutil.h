// benchutil.h - what every benchmark program of bench/ shares: the data files, the raw read()
// baseline, the figures each benchmark records, and a main that prints them as one table.
//
// Every figure is set beside the cost of the raw I/O underneath it: the time that plain read()
// calls take to read the same file's bytes, measured in the same run right after the figure.
#ifndef QTB_BENCH_BENCHUTIL_H
#define QTB_BENCH_BENCHUTIL_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace benchutil {

// The directory that holds the history files (--data=DIR, default "bench-data"). bench/run
// makes the files there with tools/mkhistory.
const std::string& dataDir();
// dataDir() + "/" + name; exits with a message when the file is missing.
std::string dataFile(const std::string& name);
// A path under dataDir() for output files (CSV files of the exports).
std::string outputFile(const std::string& name);

// The path as the zero-terminated UTF-16 text the C interface takes (ASCII paths only).
std::u16string wide(const std::string& path);

// Seconds that reading every byte of the file at path with plain read() calls of 64 KiB takes:
// open, read to the end, close. The median of `times` runs.
double rawReadSeconds(const std::string& path, int times = 5);
// Seconds that opening the file at path, reading `bytes` bytes from its start with read() and
// closing it takes; the median of `times` runs.
double rawHeaderSeconds(const std::string& path, std::size_t bytes, int times = 101);

// Times the benchmark's loop itself: construct right before `for (auto _ : state)`, call finish()
// right after it; the time between pause() and resume() (set-up inside the loop) is not counted.
// finish() records the counters the table shows:
//   bars/s  bars handled per second (0 for a figure that handles no bars: shown as "-")
//   ms      milliseconds per iteration
//   raw_ms  the raw read baseline in milliseconds
//   ratio   ms / raw_ms
class Figure {
public:
    explicit Figure(benchmark::State& state) : state_(state), start_(std::chrono::steady_clock::now()) {}
    void pause() { pausedAt_ = std::chrono::steady_clock::now(); }
    void resume() { paused_ += std::chrono::steady_clock::now() - pausedAt_; }
    void finish(double barsPerIteration, double rawSeconds);

private:
    benchmark::State& state_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point pausedAt_;
    std::chrono::steady_clock::duration paused_{};
};

// Stops the benchmark with a message when a library call returned a code other than 0.
bool check(benchmark::State& state, uint32_t code, const char* call);

// Lines printed under the table (each ending in a newline), made from the median time of every
// figure in milliseconds, by the figure's name.
using Summary = std::function<std::string(const std::map<std::string, double>& ms)>;

// Initialises Google Benchmark (which reads its own --benchmark_* flags and our --data), runs
// every registered benchmark with the usual console output, then prints the table: one line per
// figure (the median when repetitions are asked for) with bars/s, time, raw read and ratio, and
// the summary's lines under it.
int main(int argc, char** argv, const char* title, const Summary& summary = {});

} // namespace benchutil

#endif
