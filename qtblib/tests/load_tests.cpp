// Load: eight threads convert history files of their own with QTB2CSV while eight others open
// files of their own, read them in windows, commit an edit and close them, round after round.
// Every output must be byte for byte what the same work gives on one thread, no thread may see
// another's file through its handle, and the whole must run clean under ThreadSanitizer.
// Then one file shared by all: bars that lie across the ends of the readers' reads, rewritten over
// and over by threads and by another process while other threads and another process read them;
// no reader may see half of one write.
#include "fault_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>

using namespace apitest;
using namespace faulttest;

namespace {

constexpr int converters = 8;
constexpr int editors = 8;
constexpr int rounds = 4;
constexpr uint32_t barsPerFile = 3000;

// Handles held open at this moment by the editors; two open files never share one.
class OpenHandles {
public:
    bool add(uint32_t handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return handles_.insert(handle).second;
    }
    // Called before the handle is closed, so the library cannot issue it again meanwhile.
    void remove(uint32_t handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handles_.erase(handle);
    }

private:
    std::mutex mutex_;
    std::set<uint32_t> handles_;
};

// Everything an editor saw, round by round, and the file it left.
struct EditorOutput {
    std::vector<std::u16string> symbols;
    std::vector<std::vector<QTBRates>> bars;
    std::vector<uint32_t> codes;
    std::vector<uint8_t> file;
    std::string problems; // handles that were 0 or held twice

    bool operator==(const EditorOutput& other) const
    {
        if (bars.size() != other.bars.size()) {
            return false;
        }
        for (std::size_t i = 0; i < bars.size(); ++i) {
            if (!sameBars(bars[i], other.bars[i])) {
                return false;
            }
        }
        return symbols == other.symbols && codes == other.codes && file == other.file &&
               problems == other.problems;
    }
};

// Each round: open, read the symbol, choose options, read every bar in windows of 60 (at period 1
// and 5 by turns), replace one bar in a transaction, close.
EditorOutput runEditor(const std::string& path, OpenHandles& open)
{
    EditorOutput out;
    for (int round = 0; round < rounds; ++round) {
        uint32_t handle = 0;
        out.codes.push_back(QTBOpenFile(utf16(path).c_str(), &handle));
        if (handle == 0 || !open.add(handle)) {
            out.problems += "round " + std::to_string(round) + ": handle " + std::to_string(handle) + "; ";
            continue;
        }
        char16_t symbol[64] = {};
        out.codes.push_back(QTBGetSymbol(handle, symbol));
        out.symbols.emplace_back(symbol);
        QTBParsingOptions options{};
        options.separator = QTB_SEPARATOR_STANDARD;
        options.fastParse = round % 2;
        out.codes.push_back(QTBSetParsingOptions(handle, options));
        const WindowedRead read = readWindows(handle, round % 2 == 0 ? 1 : 5, 60);
        out.codes.push_back(read.code);
        out.bars.push_back(read.bars);
        QTBRates edit{};
        const uint32_t barIndex = 100u * static_cast<uint32_t>(round) + 7u;
        uint32_t loaded = 0;
        out.codes.push_back(QTBLoadHistory(handle, 1, barIndex, 1, &loaded));
        out.codes.push_back(QTBGetRates(handle, 0, &edit));
        edit.close = edit.close + 0.25 * (round + 1);
        edit.volume = static_cast<uint32_t>(round);
        out.codes.push_back(QTBBeginTransaction(handle));
        out.codes.push_back(QTBUpdateRates(handle, barIndex, edit));
        uint32_t written = 0;
        out.codes.push_back(QTBCommitTransaction(handle, &written));
        out.codes.push_back(written);
        char16_t message[128];
        out.codes.push_back(QTBGetErrorMessage(QTB_ERROR_INVALID_HANDLE, 0, message));
        open.remove(handle);
        out.codes.push_back(QTBCloseFile(handle));
    }
    out.file = readBytes(path);
    return out;
}

// Every round converts the file anew; the outputs of all rounds, one after the other.
std::string runConverter(const std::string& path, const std::string& csv)
{
    std::string out;
    for (int round = 0; round < rounds; ++round) {
        uint32_t exported = 0;
        const uint32_t period = round % 2 == 0 ? 1 : 15;
        const uint32_t code =
            QTB2CSV(utf16(path).c_str(), utf16(csv).c_str(), u";", u",", 0, period, 0, 0, &exported);
        out += "[" + std::to_string(code) + " " + std::to_string(exported) + "]" + readText(csv);
    }
    return out;
}

TEST(load, converters_and_editors_on_their_own_files_get_what_one_thread_gets)
{
    // Two copies of every file: one for the run on one thread, one for the run on many.
    std::vector<std::string> convertFiles, editFiles[2];
    for (int i = 0; i < converters; ++i) {
        mkhistory::Options o;
        o.symbol = "CONV" + std::to_string(i);
        o.seed = 1 + static_cast<uint64_t>(i);
        convertFiles.push_back(tempPath("convert" + std::to_string(i) + ".qtb"));
        writeHistory(convertFiles.back(), barsPerFile, o);
    }
    for (int i = 0; i < editors; ++i) {
        mkhistory::Options o;
        o.symbol = "EDIT" + std::to_string(i);
        o.seed = 100 + static_cast<uint64_t>(i);
        o.junkBetween = static_cast<uint32_t>(i % 3); // some files with stray bytes between bars
        for (int copy = 0; copy < 2; ++copy) {
            editFiles[copy].push_back(
                tempPath("edit" + std::to_string(i) + "-" + std::to_string(copy) + ".qtb"));
            writeHistory(editFiles[copy].back(), barsPerFile, o);
        }
    }

    OpenHandles open;
    std::vector<std::string> convertOne(converters), convertMany(converters);
    std::vector<EditorOutput> editOne(editors), editMany(editors);
    for (int i = 0; i < converters; ++i) {
        convertOne[i] = runConverter(convertFiles[i], tempPath("one" + std::to_string(i) + ".csv"));
    }
    for (int i = 0; i < editors; ++i) {
        editOne[i] = runEditor(editFiles[0][i], open);
    }

    std::vector<std::thread> threads;
    for (int i = 0; i < converters; ++i) {
        threads.emplace_back([&, i] {
            convertMany[i] = runConverter(convertFiles[i], tempPath("many" + std::to_string(i) + ".csv"));
        });
    }
    for (int i = 0; i < editors; ++i) {
        threads.emplace_back([&, i] { editMany[i] = runEditor(editFiles[1][i], open); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (int i = 0; i < converters; ++i) {
        EXPECT_EQ(convertOne[i].rfind("[0 " + std::to_string(barsPerFile) + "]", 0), 0u) << "converter " << i;
        EXPECT_TRUE(convertMany[i] == convertOne[i]) << "converter " << i;
    }
    for (int i = 0; i < editors; ++i) {
        EXPECT_EQ(editOne[i].problems, "") << "editor " << i;
        EXPECT_EQ(editOne[i].symbols, std::vector<std::u16string>(rounds, utf16("EDIT" + std::to_string(i))));
        EXPECT_TRUE(editMany[i] == editOne[i]) << "editor " << i << ": " << editMany[i].problems;
    }
}

// ---- Bars rewritten beside their readers -------------------------------------------------------

// A process of its own, forked before the test starts any thread, that runs work until the test
// calls finish(), and then reports what work returned. work is given a test of whether the test
// has asked it to stop; it must not use the test's assertions.
class ChildLoop {
public:
    explicit ChildLoop(const std::function<std::string(const std::function<bool()>&)>& work)
    {
        int stop[2], report[2];
        if (::pipe(stop) != 0 || ::pipe(report) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(stop[1]);
            ::close(report[0]);
            ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
            const std::string out = work([&] {
                char byte;
                return ::read(stop[0], &byte, 1) >= 0 || errno != EAGAIN;
            });
            for (std::size_t done = 0; done < out.size();) {
                const ssize_t put = ::write(report[1], out.data() + done, out.size() - done);
                if (put <= 0)
                    break;
                done += static_cast<std::size_t>(put);
            }
            ::_exit(0);
        }
        ::close(stop[0]);
        ::close(report[1]);
        stop_ = stop[1];
        report_ = report[0];
    }
    ~ChildLoop() { finish(); }

    // Stops the process and returns its report.
    std::string finish()
    {
        if (pid_ <= 0)
            return "no process";
        // A byte, not the pipe's end: a process forked later holds this end too.
        [[maybe_unused]] const ssize_t put = ::write(stop_, "s", 1);
        ::close(stop_);
        std::string out;
        char buffer[512];
        for (ssize_t got; (got = ::read(report_, buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(got));
        ::close(report_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return out;
    }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    int report_ = -1;
};

constexpr uint64_t recordSize = 4 + mkhistory::bodySize; // the standard separator and a body
constexpr uint64_t fullRead = 64 * 1024;                 // the most a stream reads at once

// The bars whose bodies hold the end of a read, for a parse that reads `first` bytes from the bar
// area's start (15144) and then full reads, each from the separator of the bar that the read
// before ended in (a bar's bytes come from one read).
std::vector<uint32_t> barsAcrossReads(const mkhistory::History& history, uint64_t first)
{
    std::vector<uint32_t> bars;
    uint64_t end = mkhistory::barAreaOffset + first;
    for (uint32_t i = 0; i < history.positions.size(); ++i) {
        const uint64_t body = history.positions[i];
        if (body + mkhistory::bodySize <= end)
            continue;
        if (body < end)
            bars.push_back(i);
        end = body - 4 + fullRead;
    }
    return bars;
}

// The bytes that a read of bar index alone (skip index, count 1) takes at once from the bar area's
// start: the records up to it, a sixteenth more for junk, and 64. The header's last 97 bytes lie
// in the bar area, so the end of that read falls inside one of the first bars.
uint64_t sizedRead(uint32_t index)
{
    const uint64_t bytes = (uint64_t{index} + 1) * recordSize;
    return bytes + bytes / 16 + 64;
}

// What the readers saw of the rewritten bars: by set (2: neither, a torn bar), and the first
// problems.
struct Seen {
    uint64_t sets[3] = {};
    std::string torn;

    void record(int set, const std::string& what)
    {
        ++sets[set];
        if (set == 2 && torn.size() < 600)
            torn += what + "\n";
    }
    void add(const Seen& other)
    {
        for (int i = 0; i < 3; ++i)
            sets[i] += other.sets[i];
        if (torn.size() < 600)
            torn += other.torn;
    }
    std::string summary() const
    {
        return std::to_string(sets[0]) + " " + std::to_string(sets[1]) + " " + std::to_string(sets[2]);
    }
};

int setOf(const QTBRates& rates, const RewrittenBars& bars)
{
    return sameBar(rates, bars.sets[0]) ? 0 : sameBar(rates, bars.sets[1]) ? 1 : 2;
}

// One load of every bar through handle. Every rewritten bar is recorded by its set; a load that
// fails counts as a torn bar, and so does, with everyBar, a bar that is not rewritten and differs
// from the file's.
void checkWholeLoad(uint32_t handle, const RewrittenBars& bars, bool everyBar, Seen& seen)
{
    uint32_t count = 0;
    const uint32_t code = QTBLoadHistory(handle, 1, 0, 0, &count);
    if (code != 0 || count != bars.history.bars.size()) {
        seen.record(2, "whole load: " + std::to_string(code) + ", " + std::to_string(count) + " bars");
        return;
    }
    std::size_t next = 0; // the next rewritten bar (barIndices ascend)
    for (uint32_t i = 0; i < count; ++i) {
        const bool rewritten = next < bars.barIndices.size() && bars.barIndices[next] == i;
        if (!rewritten && !everyBar)
            continue;
        QTBRates rates{};
        QTBGetRates(handle, i, &rates);
        if (rewritten) {
            ++next;
            seen.record(setOf(rates, bars), "whole load, bar " + std::to_string(i) + ": open " +
                                                std::to_string(rates.open) + " close " +
                                                std::to_string(rates.close));
        } else if (!sameBar(rates, bars.history.bars[i])) {
            seen.record(2, "whole load, bar " + std::to_string(i) + " is not the file's");
        }
    }
}

TEST(load, readers_never_see_half_of_a_bar_rewritten_beside_them)
{
    // The rewritten bars lie across the ends of the reads the readers make: of a whole load (and of
    // a read of one bar past the first 64 KiB), of a read of one of the first bars alone, and a
    // page boundary.
    const std::string path = tempPath("shared.qtb");
    mkhistory::Options options;
    options.precision = 17;  // the CSV lines show nearly every bit of a price
    options.junkBefore = 20; // the first read of a whole load then ends inside a body
    RewrittenBars bars;
    bars.history = writeHistory(path, 6000, options);
    const std::vector<uint32_t> acrossFullReads = barsAcrossReads(bars.history, fullRead);
    ASSERT_GE(acrossFullReads.size(), 3u);
    std::set<uint32_t> chosen(acrossFullReads.begin(), acrossFullReads.end());
    for (uint32_t i = 0; i < 40; i += 4) {
        const std::vector<uint32_t> across = barsAcrossReads(bars.history, sizedRead(i));
        if (std::find(across.begin(), across.end(), i) != across.end())
            chosen.insert(i);
    }
    ASSERT_GE(chosen.size(), acrossFullReads.size() + 2) << "too few first bars lie across their read's end";
    chosen.insert(barAcrossPage(bars.history, 50)); // past the first bars
    bars.barIndices.assign(chosen.begin(), chosen.end());
    ASSERT_NO_FATAL_FAILURE(prepareRewrittenBars(path, bars));
    const std::vector<uint32_t>& barIndices = bars.barIndices;
    const std::string all = "0/" + std::to_string(barIndices.size());

    // Forked before any thread starts: a writer, and a reader of whole loads.
    // Its commits and those of the threads below meet bars the other rewrote since their parse
    // read them: those end with 10023 (committedBesideWriters), and most still write every bar.
    ChildLoop writer([&](const std::function<bool()>& stopped) {
        std::string problems;
        uint32_t whole = 0;
        uint32_t handle = 0;
        if (QTBOpenFile(utf16(path).c_str(), &handle) != 0)
            return std::string("no open");
        for (uint32_t commits = 0; !stopped(); ++commits) {
            const std::string result = commitBars(handle, barIndices, bars.sets[commits % 2]);
            whole += result == all ? 1 : 0;
            if (!committedBesideWriters(result, barIndices.size(), true) && problems.size() < 200)
                problems += result + "; ";
        }
        QTBCloseFile(handle);
        return std::to_string(whole) + " commits; " + problems;
    });
    ChildLoop loader([&](const std::function<bool()>& stopped) {
        uint32_t handle = 0;
        if (QTBOpenFile(utf16(path).c_str(), &handle) != 0)
            return std::string("no open");
        Seen seen;
        do
            checkWholeLoad(handle, bars, true, seen);
        while (!stopped());
        QTBCloseFile(handle);
        return seen.summary() + "\n" + seen.torn;
    });
    BarWriters writers(path, barIndices, bars.sets, true);

    // Readers, each for a while: QTB2CSV of one bar, windows of one bar and whole loads, the
    // rewritten bars by turns.
    constexpr auto readFor = std::chrono::seconds(2);
    const auto until = std::chrono::steady_clock::now() + readFor;
    std::mutex mutex;
    std::map<std::string, Seen> seen;
    const auto report = [&](const std::string& reader, const Seen& own) {
        std::lock_guard<std::mutex> lock(mutex);
        seen[reader].add(own);
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&, r] {
            const std::string csv = tempPath("read" + std::to_string(r) + ".csv");
            Seen own;
            for (std::size_t round = 0; std::chrono::steady_clock::now() < until; ++round) {
                const uint32_t barIndex = barIndices[round % barIndices.size()];
                const std::string line = csvLineOfBar(path, csv, barIndex);
                own.record(line == bars.lines[0]   ? 0
                           : line == bars.lines[1] ? 1
                                                   : 2,
                           "QTB2CSV of bar " + std::to_string(barIndex) + ": " + line);
            }
            report("QTB2CSV of one bar", own);
        });
    }
    readers.emplace_back([&] {
        const uint32_t handle = openOrFail(path);
        Seen own;
        for (std::size_t round = 0; std::chrono::steady_clock::now() < until; ++round) {
            const uint32_t barIndex = barIndices[round % barIndices.size()];
            uint32_t count = 0;
            QTBRates rates{};
            const uint32_t code = QTBLoadHistory(handle, 1, barIndex, 1, &count);
            QTBGetRates(handle, 0, &rates);
            own.record(code != 0 || count != 1 ? 2 : setOf(rates, bars),
                       "window of bar " + std::to_string(barIndex) + ", " + std::to_string(code) + ": open " +
                           std::to_string(rates.open) + " close " + std::to_string(rates.close));
        }
        QTBCloseFile(handle);
        report("windows of one bar", own);
    });
    readers.emplace_back([&] {
        const uint32_t handle = openOrFail(path);
        Seen own;
        while (std::chrono::steady_clock::now() < until)
            checkWholeLoad(handle, bars, false, own);
        QTBCloseFile(handle);
        report("whole loads", own);
    });
    for (std::thread& reader : readers)
        reader.join();
    writers.finish();
    const std::string written = writer.finish();
    const std::string loaded = loader.finish();
    {
        std::istringstream in(loaded);
        Seen& other = seen["whole loads in another process"];
        in >> other.sets[0] >> other.sets[1] >> other.sets[2];
        ASSERT_TRUE(in) << loaded;
        std::getline(in, other.torn, '\0');
    }

    for (const auto& [reader, s] : seen) {
        EXPECT_EQ(s.sets[2], 0u) << reader << ": " << s.sets[2] << " torn bars of "
                                 << s.sets[0] + s.sets[1] + s.sets[2] << "\n"
                                 << s.torn;
        EXPECT_GT(s.sets[0] + s.sets[1], 0u) << reader;
    }
    const std::size_t split = written.find(" commits; ");
    ASSERT_NE(split, std::string::npos) << written;
    EXPECT_GT(std::stoul(written), 0u);
    EXPECT_EQ(written.substr(split + 10), "") << written;
    // On disk: every byte as before but the rewritten bodies, each of which holds one set whole.
    const std::vector<uint8_t> after = readBytes(path);
    ASSERT_EQ(after.size(), bars.history.bytes.size());
    std::vector<uint8_t> expected = bars.history.bytes;
    for (const uint32_t barIndex : barIndices) {
        const auto at = static_cast<std::ptrdiff_t>(bars.history.positions[barIndex]);
        const std::vector<uint8_t> body(after.begin() + at, after.begin() + at + mkhistory::bodySize);
        EXPECT_TRUE(body == mkhistory::body(bars.sets[0]) || body == mkhistory::body(bars.sets[1]))
            << "bar " << barIndex;
        std::copy(body.begin(), body.end(), expected.begin() + at);
    }
    EXPECT_EQ(after, expected);
}

} // namespace
