// Load: eight threads convert history files of their own with QTB2CSV while eight others open
// files of their own, read them in windows, commit an edit and close them, round after round.
// Every output must be byte for byte what the same work gives on one thread, no thread may see
// another's file through its handle, and the whole must run clean under ThreadSanitizer.
// Then one file shared by all: a bar rewritten over and over by threads and by another process
// while other threads read it; no reader may see half of one write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fault_util.h"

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
    bool add(uint32_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        return handles_.insert(handle).second;
    }
    // Called before the handle is closed, so the library cannot issue it again meanwhile.
    void remove(uint32_t handle) {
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

    bool operator==(const EditorOutput& other) const {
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
EditorOutput runEditor(const std::string& path, OpenHandles& open) {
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
std::string runConverter(const std::string& path, const std::string& csv) {
    std::string out;
    for (int round = 0; round < rounds; ++round) {
        uint32_t exported = 0;
        const uint32_t period = round % 2 == 0 ? 1 : 15;
        const uint32_t code = QTB2CSV(utf16(path).c_str(), utf16(csv).c_str(), u";", u",", 0, period,
                                      0, 0, &exported);
        out += "[" + std::to_string(code) + " " + std::to_string(exported) + "]" + readText(csv);
    }
    return out;
}

TEST(load, converters_and_editors_on_their_own_files_get_what_one_thread_gets) {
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
            editFiles[copy].push_back(tempPath("edit" + std::to_string(i) + "-" + std::to_string(copy) + ".qtb"));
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

// ---- One bar rewritten beside its readers ------------------------------------------------------

// A process of its own that commits the two sets to the bar by turns until the test closes its
// pipe, then reports every commit that did not give "0/1", and how many it made.
class WriterProcess {
public:
    WriterProcess(const std::string& path, uint32_t barIndex, const QTBRates (&sets)[2]) {
        int stop[2], report[2];
        if (::pipe(stop) != 0 || ::pipe(report) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(stop[1]);
            ::close(report[0]);
            ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
            std::string problems;
            uint32_t commits = 0;
            uint32_t handle = 0;
            if (QTBOpenFile(utf16(path).c_str(), &handle) != 0) problems = "no open; ";
            char byte;
            while (handle != 0 && ::read(stop[0], &byte, 1) < 0 && errno == EAGAIN) {
                const std::string result = commitBar(handle, barIndex, sets[commits % 2]);
                if (result != "0/1" && problems.size() < 200) problems += result + "; ";
                ++commits;
            }
            QTBCloseFile(handle);
            const std::string out = std::to_string(commits) + " commits; " + problems;
            [[maybe_unused]] const ssize_t put = ::write(report[1], out.data(), out.size());
            ::_exit(0);
        }
        ::close(stop[0]);
        ::close(report[1]);
        stop_ = stop[1];
        report_ = report[0];
    }

    // Stops the process and returns its report.
    std::string finish() {
        if (pid_ <= 0) return "no process";
        ::close(stop_);
        std::string out;
        char buffer[512];
        for (ssize_t got; (got = ::read(report_, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
        ::close(report_);
        ::waitpid(pid_, nullptr, 0);
        return out;
    }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    int report_ = -1;
};

TEST(load, readers_never_see_half_of_a_bar_rewritten_beside_them) {
    const std::string path = tempPath("shared.qtb");
    RewrittenBar bar;
    ASSERT_NO_FATAL_FAILURE(prepareRewrittenBar(path, bar));
    const uint32_t barIndex = bar.barIndex;
    const QTBRates(&sets)[2] = bar.sets;
    WriterProcess other(path, barIndex, sets); // forked before any thread starts
    BarWriters writers(path, barIndex, sets);
    // Readers: what each saw of the bar, by set (2: neither, a torn bar).
    std::mutex mutex;
    uint64_t seen[3] = {};
    std::string torn;
    const auto record = [&](int set, const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        ++seen[set];
        if (set == 2 && torn.size() < 1000) torn += what + "\n";
    };
    constexpr int rounds = 400;
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&, r] {
            const std::string csv = tempPath("read" + std::to_string(r) + ".csv");
            for (int round = 0; round < rounds; ++round) {
                const std::string line = csvLineOfBar(path, csv, barIndex);
                record(line == bar.lines[0] ? 0 : line == bar.lines[1] ? 1 : 2, "QTB2CSV: " + line);
            }
        });
        readers.emplace_back([&] {
            const uint32_t handle = openOrFail(path);
            for (int round = 0; round < rounds * 10; ++round) {
                uint32_t count = 0;
                QTBRates rates{};
                const uint32_t code = QTBLoadHistory(handle, 1, barIndex, 1, &count);
                QTBGetRates(handle, 0, &rates);
                record(code != 0 || count != 1 ? 2 : sameBar(rates, sets[0]) ? 0 : sameBar(rates, sets[1]) ? 1 : 2,
                       "load " + std::to_string(code) + ": open " + std::to_string(rates.open) + " close " + std::to_string(rates.close));
            }
            QTBCloseFile(handle);
        });
    }
    for (std::thread& reader : readers) reader.join();
    writers.finish();
    const std::string report = other.finish();

    EXPECT_EQ(seen[2], 0u) << torn;
    EXPECT_GT(seen[0], 0u);
    EXPECT_GT(seen[1], 0u);
    const std::size_t split = report.find(" commits; ");
    ASSERT_NE(split, std::string::npos) << report;
    EXPECT_GT(std::stoul(report), 0u);
    EXPECT_EQ(report.substr(split + 10), "") << report;
    // On disk: every byte as before but the bar's body, which holds one set whole.
    const std::vector<uint8_t> after = readBytes(path);
    ASSERT_EQ(after.size(), bar.history.bytes.size());
    const auto at = static_cast<std::ptrdiff_t>(bar.history.positions[barIndex]);
    const std::vector<uint8_t> body(after.begin() + at, after.begin() + at + 38);
    EXPECT_TRUE(body == mkhistory::body(sets[0]) || body == mkhistory::body(sets[1]));
    std::vector<uint8_t> expected = bar.history.bytes;
    std::copy(body.begin(), body.end(), expected.begin() + at);
    EXPECT_EQ(after, expected);
}

} // namespace
