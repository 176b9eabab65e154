// Real faults through the C interface: a disk that fills during an export, outputs that cannot be
// written, a history file the user may not write, a history file cut by another writer or locked
// by another process while it is read in windows or edited, a file size limit of 0, and files
// under /proc that look regular and empty. Each ends with its documented code, and nothing written
// before the fault is lost: a CSV file keeps every whole line written before it, a history file
// keeps every byte it was not asked to change. Nothing is left in /dev/shm.
#include "fault_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace apitest;
using namespace faulttest;

namespace {

// The three CSV exports, each writing every bar of a history file at period 1.
enum class Exporter { convert, parse, cache };
const Exporter allExporters[] = {Exporter::convert, Exporter::parse, Exporter::cache};

const char* nameOf(Exporter exporter)
{
    switch (exporter) {
    case Exporter::convert:
        return "QTB2CSV";
    case Exporter::parse:
        return "QTBExportCSV";
    case Exporter::cache:
        return "QTBExportHistoryCSV";
    }
    return "";
}

struct Export {
    uint32_t code = 0;
    uint32_t exported = 0;
};

// Runs one export of the history file at history into csv. The handle of the handle-taking
// exports is opened and closed here; after a failed export it must still read every bar.
Export runExport(Exporter exporter, const std::string& history, const std::string& csv)
{
    Export e{0, 0xFFFFFFFF};
    const std::u16string csv16 = utf16(csv);
    if (exporter == Exporter::convert) {
        e.code = QTB2CSV(utf16(history).c_str(), csv16.c_str(), u";", u",", 0, 1, 0, 0, &e.exported);
        return e;
    }
    uint32_t handle = 0;
    if (QTBOpenFile(utf16(history).c_str(), &handle) != 0) {
        e.code = 0xDEAD;
        return e;
    }
    if (exporter == Exporter::parse) {
        e.code = QTBExportCSV(handle, csv16.c_str(), u";", u",", 0, 1, 0, 0, &e.exported);
    } else {
        uint32_t loaded = 0;
        QTBLoadHistory(handle, 1, 0, 0, &loaded);
        e.code = QTBExportHistoryCSV(handle, csv16.c_str(), u";", u",", 0, 0, 0, &e.exported);
    }
    QTBCloseFile(handle);
    return e;
}

// What is wrong with a CSV file that a failed export left, given the whole export it is cut
// from: it must be a non-empty run of whole lines at the start of the whole export.
std::string checkCutExport(const std::string& got, const std::string& whole)
{
    if (got.empty()) {
        return "the header was lost";
    }
    if (got.size() >= whole.size() || whole.compare(0, got.size(), got) != 0) {
        return "the file is not the start of the whole export";
    }
    if (got.size() < 2 || got.compare(got.size() - 2, 2, "\r\n") != 0) {
        return "the file ends inside a line";
    }
    return {};
}

class fault_disk_full : public testing::Test {
protected:
    void SetUp() override
    {
        mkhistory::Options options;
        options.symbol = "EURUSD";
        history_ = tempPath("history.qtb");
        bars_ = writeHistory(history_, 20000, options).bars;
        historyBytes_ = readBytes(history_);
        const std::string reference = tempPath("whole.csv");
        const Export e = runExport(Exporter::convert, history_, reference);
        ASSERT_EQ(e.code, 0u);
        ASSERT_EQ(e.exported, bars_.size());
        whole_ = readText(reference);
    }

    std::string history_;
    std::vector<QTBRates> bars_;
    std::vector<uint8_t> historyBytes_;
    std::string whole_; // the whole export, each of the three gives it
};

// A file size limit stops the file where a full disk would: the write that reaches it takes
// only part of its bytes. A write that starts at the limit would raise SIGXFSZ, which ends the
// process unless the host handles it, so the exports run in a child that keeps the default
// disposition, and again in one that ignores the signal, as a host may.
TEST_F(fault_disk_full, a_file_size_limit_ends_each_export_with_10007_after_its_last_whole_line)
{
    for (const auto disposition : {SIG_DFL, SIG_IGN}) {
        const std::string report = inChild([&]() -> std::string {
            std::signal(SIGXFSZ, disposition);
            rlimit limits{};
            if (::getrlimit(RLIMIT_FSIZE, &limits) != 0) {
                return "no file size limit to read";
            }
            std::string problems;
            // Limits inside the header, inside the first block of lines, and far into the file.
            for (const rlim_t limit : {rlim_t{20}, rlim_t{70001}, rlim_t{whole_.size() - 1000}}) {
                for (const Exporter exporter : allExporters) {
                    const std::string csv =
                        tempPath(std::string(nameOf(exporter)) + std::to_string(limit) + ".csv");
                    limits.rlim_cur = limit;
                    if (::setrlimit(RLIMIT_FSIZE, &limits) != 0) {
                        return "the limit cannot be set";
                    }
                    const Export e = runExport(exporter, history_, csv);
                    const std::string what =
                        std::string(nameOf(exporter)) + " with a limit of " + std::to_string(limit);
                    expectIn(problems, what + ": result", e.code, QTB_ERROR_WRITE);
                    expectIn(problems, what + ": exported", e.exported, 0u);
                    // Every whole line that fits stays; the line the limit cut is taken back.
                    const std::size_t keep = whole_.rfind("\r\n", limit - 2);
                    const std::size_t expected = keep == std::string::npos ? 0 : keep + 2;
                    if (readText(csv) != whole_.substr(0, expected)) {
                        problems += what + ": the file is not the whole lines below the limit; ";
                    }
                }
            }
            return problems;
        });
        EXPECT_EQ(report, "") << (disposition == SIG_DFL ? "SIGXFSZ by default" : "SIGXFSZ ignored");
    }
    EXPECT_EQ(readBytes(history_), historyBytes_);
}

// Runs check in a child process on a small file system that fills up (ENOSPC): a tmpfs of the
// given size mounted at a folder of the test's, in a mount namespace of the child's own. Returns
// what check returned, or "skip: <why>" where no file system can be mounted (not root).
std::string onSmallDisk(const char* size, const std::function<std::string(const std::string&)>& check)
{
    const std::string mountPoint = tempPath("small-disk");
    std::filesystem::create_directories(mountPoint);
    return inChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("qtb-test", mountPoint.c_str(), "tmpfs", 0, size) != 0) {
            return "skip: no file system of our own can be mounted here";
        }
        const std::string report = check(mountPoint);
        ::umount(mountPoint.c_str());
        return report;
    });
}

TEST_F(fault_disk_full, a_disk_that_fills_ends_each_export_with_10007_and_keeps_the_lines_before)
{
    const std::string report = onSmallDisk("size=64k", [&](const std::string& mountPoint) {
        std::string problems;
        for (const Exporter exporter : allExporters) {
            const std::string csv = mountPoint + "/out.csv";
            const Export e = runExport(exporter, history_, csv);
            expectIn(problems, std::string(nameOf(exporter)) + " result", e.code, QTB_ERROR_WRITE);
            expectIn(problems, std::string(nameOf(exporter)) + " exported", e.exported, 0u);
            const std::string cut = checkCutExport(readText(csv), whole_);
            if (!cut.empty()) {
                problems += std::string(nameOf(exporter)) + ": " + cut + "; ";
            }
            std::filesystem::remove(csv);
            // The handle-taking exports leave a handle that still reads the file.
            if (exporter == Exporter::parse) {
                const WindowedRead after = loadWhole(history_, 1);
                if (after.code != 0 || !sameBars(after.bars, bars_)) {
                    problems += "the file reads differently after the failed export; ";
                }
            }
        }
        return problems;
    });
    if (report.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << report.substr(6);
    }
    EXPECT_EQ(report, "");
    EXPECT_EQ(readBytes(history_), historyBytes_);
}

// A commit on a file system that fills up: the body of a bar runs over a page boundary, and the
// file has a hole under its second page (a sparse file; on a copy-on-write file system every
// overwrite needs new blocks), so its write takes only the bytes of the first page. What reached
// the file is written back: each body is whole old or whole new, as `written` says.
TEST(fault_disk_full_commit, a_body_that_a_full_disk_cuts_short_is_put_back_and_not_counted)
{
    const std::string report = onSmallDisk("size=256k", [&](const std::string& mountPoint) -> std::string {
        constexpr uint64_t page = 4096;
        const std::string path = mountPoint + "/history.qtb";
        const mkhistory::History history = writeHistory(path, 2000);
        std::size_t crossing = 100;
        while (history.positions[crossing] / page ==
               (history.positions[crossing] + mkhistory::bodySize - 1) / page) {
            ++crossing;
        }
        const uint64_t hole = (history.positions[crossing] + mkhistory::bodySize - 1) / page * page;
        const int fd = ::open(path.c_str(), O_RDWR);
        const bool punched = fd >= 0 && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                                    static_cast<off_t>(hole), static_cast<off_t>(page)) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!punched) {
            return "skip: no hole can be made in a file here";
        }
        const std::vector<uint8_t> before = readBytes(path);
        {
            std::ofstream filler(mountPoint + "/filler", std::ios::binary);
            const std::vector<char> block(page, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
            }
        }

        // Every field of the cut-short body changes, so the bytes of its first page differ too.
        QTBRates whole = history.bars[10], cut = history.bars[crossing];
        whole.close += 0.5;
        cut = {cut.time + 30, cut.open + 0.5, cut.high + 0.5, cut.low + 0.5, cut.close + 0.5, 99, 9};
        std::string problems;
        uint32_t handle = 0;
        expectIn(problems, "open", QTBOpenFile(utf16(path).c_str(), &handle), 0u);
        const bool queued = QTBBeginTransaction(handle) == 0 && QTBUpdateRates(handle, 10, whole) == 0 &&
                            QTBUpdateRates(handle, static_cast<uint32_t>(crossing), cut) == 0;
        expectIn(problems, "queued", queued, true);
        uint32_t written = 77;
        expectIn(problems, "commit", QTBCommitTransaction(handle, &written),
                 QTB_ERROR_INVALID_TRANSACTION_OPERATION);
        expectIn(problems, "written", written, 1u);
        QTBCloseFile(handle);
        std::vector<uint8_t> expected = before;
        const std::vector<uint8_t> body = mkhistory::body(whole);
        std::copy(body.begin(), body.end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(history.positions[10]));
        if (readBytes(path) != expected) {
            problems += "the file holds more than the bar counted as written; ";
        }
        return problems;
    });
    if (report.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << report.substr(6);
    }
    EXPECT_EQ(report, "");
}

TEST_F(fault_disk_full, a_device_that_takes_no_byte_ends_each_export_with_10007)
{
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    for (const Exporter exporter : allExporters) {
        const Export e = runExport(exporter, history_, "/dev/full");
        EXPECT_EQ(e.code, QTB_ERROR_WRITE) << nameOf(exporter);
        EXPECT_EQ(e.exported, 0u) << nameOf(exporter);
    }
    EXPECT_EQ(readBytes(history_), historyBytes_);
}

TEST(fault_output_path, a_directory_a_missing_folder_or_a_file_as_folder_fail_with_10001_creating_nothing)
{
    const std::string history = tempPath("history.qtb");
    writeHistory(history, 100);
    const std::string folder = tempPath("folder");
    std::filesystem::create_directories(folder);
    const std::string plainFile = tempPath("plain");
    std::ofstream(plainFile) << "keep";
    const std::string missing = tempPath("missing");
    const std::string cases[] = {folder, missing + "/out.csv", plainFile + "/out.csv"};
    for (const std::string& csv : cases) {
        for (const Exporter exporter : allExporters) {
            const Export e = runExport(exporter, history, csv);
            EXPECT_EQ(e.code, QTB_ERROR_FILE_ACCESS) << nameOf(exporter) << " to " << csv;
            EXPECT_EQ(e.exported, 0u) << nameOf(exporter) << " to " << csv;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(readText(plainFile), "keep");
}

// An export never empties the history file it reads, whatever path names that file for the
// output: the open file's own path, another spelling of it, a hard link or a symbolic link.
TEST(fault_output_path, the_history_file_itself_is_refused_with_10001_and_left_as_it_was)
{
    const std::string history = tempPath("history.qtb");
    writeHistory(history, 500);
    const std::vector<uint8_t> bytes = readBytes(history);
    const std::filesystem::path folder = std::filesystem::path(history).parent_path();
    const std::string hardLink = tempPath("hard-link.csv");
    const std::string symbolicLink = tempPath("symbolic-link.csv");
    const std::string copy = tempPath("copy.csv");
    for (const std::string& left : {hardLink, symbolicLink, copy}) {
        std::filesystem::remove(left); // from an earlier run
    }
    std::filesystem::create_hard_link(history, hardLink);
    std::filesystem::create_symlink(history, symbolicLink);
    const std::string spellings[] = {
        history,
        (folder / ".." / folder.filename() / "." / "history.qtb").string(),
        hardLink,
        symbolicLink,
    };
    for (const std::string& csv : spellings) {
        for (const Exporter exporter : allExporters) {
            const Export e = runExport(exporter, history, csv);
            EXPECT_EQ(e.code, QTB_ERROR_FILE_ACCESS) << nameOf(exporter) << " to " << csv;
            EXPECT_EQ(e.exported, 0u) << nameOf(exporter) << " to " << csv;
            ASSERT_EQ(readBytes(history), bytes) << nameOf(exporter) << " to " << csv;
        }
    }
    // A copy of the file is another file, and takes the export.
    std::filesystem::copy_file(history, copy);
    EXPECT_EQ(runExport(Exporter::convert, history, copy).code, 0u);
}

// A FIFO or a device holds no history and cannot take a CSV file that is cut back on a failure:
// each is refused with QTB_ERROR_FILE_ACCESS (not the undocumented QTB_ERROR_NOT_SEEKABLE), and
// nothing blocks.
TEST(fault_output_path, fifos_and_devices_are_refused_with_10001_without_blocking)
{
    const std::string history = tempPath("history.qtb");
    writeHistory(history, 100);
    const std::string fifo = tempPath("fifo");
    const std::string csv = tempPath("from-device.csv");
    std::filesystem::remove(fifo); // from an earlier run
    std::filesystem::remove(csv);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader at the other end, so that a writer's open succeeds and only the seek can fail.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const std::string& source : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        uint32_t handle = 77;
        EXPECT_EQ(QTBOpenFile(utf16(source).c_str(), &handle), QTB_ERROR_FILE_ACCESS) << source;
        EXPECT_EQ(handle, 0u) << source;
        uint32_t exported = 77;
        EXPECT_EQ(QTB2CSV(utf16(source).c_str(), utf16(csv).c_str(), u";", u",", 0, 1, 0, 0, &exported),
                  QTB_ERROR_FILE_ACCESS)
            << source;
        EXPECT_EQ(exported, 0u) << source;
        EXPECT_FALSE(std::filesystem::exists(csv)) << source;
    }
    for (const Exporter exporter : allExporters) {
        const Export e = runExport(exporter, history, fifo);
        EXPECT_EQ(e.code, QTB_ERROR_FILE_ACCESS) << nameOf(exporter);
        EXPECT_EQ(e.exported, 0u) << nameOf(exporter);
    }
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO received output";
    ::close(reader);
}

// Root may write anything, so the checks run as the user nobody when the tests run as root.
class fault_read_only : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = tempPath("shared");
        std::filesystem::create_directories(folder_);
        // The child, whoever it runs as, makes its own files here.
        ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
        locked_ = folder_ + "/locked.qtb";
        writeHistory(locked_, 50);
        ASSERT_EQ(::chmod(locked_.c_str(), 0444), 0);
        lockedBytes_ = readBytes(locked_);
        lockedCsv_ = folder_ + "/locked.csv";
        std::ofstream(lockedCsv_, std::ios::binary) << "keep\r\n";
        ASSERT_EQ(::chmod(lockedCsv_.c_str(), 0444), 0);
    }

    std::string folder_, locked_, lockedCsv_;
    std::vector<uint8_t> lockedBytes_;
};

TEST_F(fault_read_only, a_history_file_the_user_may_not_write_is_refused_with_10001_and_left_as_it_was)
{
    const std::string report = inChild(
        [&]() -> std::string {
            std::string problems;
            uint32_t handle = 77;
            expectIn(problems, "QTBOpenFile", QTBOpenFile(utf16(locked_).c_str(), &handle),
                     QTB_ERROR_FILE_ACCESS);
            expectIn(problems, "its handle", handle, 0u);
            const std::string csv = folder_ + "/from-locked.csv";
            uint32_t exported = 77;
            expectIn(problems, "QTB2CSV",
                     QTB2CSV(utf16(locked_).c_str(), utf16(csv).c_str(), u";", u",", 0, 1, 0, 0, &exported),
                     QTB_ERROR_FILE_ACCESS);
            expectIn(problems, "its count", exported, 0u);
            if (std::filesystem::exists(csv)) {
                problems += "QTB2CSV created its output although the source was refused; ";
            }
            // A history file missing in a folder the user may not write is not created.
            const std::string missing = "/nonexistent-folder-of-qtb/missing.qtb";
            expectIn(problems, "QTBOpenFile of a path the user may not create",
                     QTBOpenFile(utf16(missing).c_str(), &handle), QTB_ERROR_FILE_ACCESS);
            return problems;
        },
        true);
    if (report.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << report.substr(6);
    }
    EXPECT_EQ(report, "");
    EXPECT_EQ(readBytes(locked_), lockedBytes_);
}

TEST_F(fault_read_only, a_csv_file_the_user_may_not_write_is_refused_with_10001_and_keeps_its_content)
{
    const std::string report = inChild(
        [&]() -> std::string {
            std::string problems;
            const std::string own = folder_ + "/own-" + std::to_string(::getpid()) + ".qtb";
            writeHistory(own, 30);
            for (const Exporter exporter : allExporters) {
                const Export e = runExport(exporter, own, lockedCsv_);
                expectIn(problems, std::string(nameOf(exporter)) + " result", e.code, QTB_ERROR_FILE_ACCESS);
                expectIn(problems, std::string(nameOf(exporter)) + " exported", e.exported, 0u);
            }
            std::filesystem::remove(own);
            return problems;
        },
        true);
    if (report.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << report.substr(6);
    }
    EXPECT_EQ(report, "");
    EXPECT_EQ(readText(lockedCsv_), "keep\r\n");
}

// ---- A history file cut by another writer ------------------------------------------------------

struct CutCase {
    const char* name;
    uint32_t period;
    bool fastParse;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class fault_truncated : public testing::TestWithParam<CutCase> {
protected:
    void SetUp() override
    {
        path_ = tempPath("history.qtb");
        history_ = writeHistory(path_, 6000);
        handle_ = openOrFail(path_);
        QTBParsingOptions options{};
        options.separator = QTB_SEPARATOR_STANDARD;
        options.fastParse = GetParam().fastParse;
        options_ = options;
        ASSERT_EQ(QTBSetParsingOptions(handle_, options_), 0u);
    }
    void TearDown() override { QTBCloseFile(handle_); }

    // Cuts the file at size bytes, as another writer would.
    void cutAt(uint64_t size) { ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(size)), 0); }

    // What one load of the cut file gives from a fresh handle: the bars the windows must give.
    WindowedRead afterTheCut() { return loadWhole(path_, GetParam().period, &options_); }

    std::string path_;
    mkhistory::History history_;
    uint32_t handle_ = 0;
    QTBParsingOptions options_{};
};

TEST_P(fault_truncated, a_cut_inside_a_later_bar_ends_the_read_with_10009_and_no_bar_past_it)
{
    const uint32_t period = GetParam().period;
    const WindowedRead first = readWindows(handle_, period, 60, 0, 1);
    ASSERT_EQ(first.code, 0u);
    ASSERT_EQ(first.bars.size(), 60u);
    cutAt(history_.positions[4000] + 10);
    const WindowedRead rest = readWindows(handle_, period, 60, 60);
    EXPECT_EQ(rest.code, QTB_ERROR_END_OF_FILE);
    std::vector<QTBRates> all = first.bars;
    all.insert(all.end(), rest.bars.begin(), rest.bars.end());
    const WindowedRead whole = afterTheCut();
    EXPECT_EQ(whole.code, QTB_ERROR_END_OF_FILE);
    EXPECT_TRUE(sameBars(all, whole.bars))
        << all.size() << " bars read, one load reads " << whole.bars.size();
    for (const QTBRates& bar : all) {
        EXPECT_LT(bar.time, history_.bars[4000].time);
    }
}

TEST_P(fault_truncated, a_cut_after_a_whole_bar_is_a_normal_end)
{
    const uint32_t period = GetParam().period;
    const WindowedRead first = readWindows(handle_, period, 60, 0, 1);
    ASSERT_EQ(first.code, 0u);
    cutAt(history_.positions[4000] + 38);
    const WindowedRead rest = readWindows(handle_, period, 60, 60);
    EXPECT_EQ(rest.code, 0u);
    std::vector<QTBRates> all = first.bars;
    all.insert(all.end(), rest.bars.begin(), rest.bars.end());
    const WindowedRead whole = afterTheCut();
    EXPECT_EQ(whole.code, 0u);
    EXPECT_TRUE(sameBars(all, whole.bars))
        << all.size() << " bars read, one load reads " << whole.bars.size();
}

TEST_P(fault_truncated, a_cut_before_the_cursor_gives_no_stale_bar)
{
    const uint32_t period = GetParam().period;
    const WindowedRead first = readWindows(handle_, period, 60, 0, 1);
    ASSERT_EQ(first.code, 0u);
    const uint32_t read = static_cast<uint32_t>(first.bars.size());
    cutAt(history_.positions[10] + 38); // the cursor stands far behind the new end
    uint32_t count = 77;
    const uint32_t code = QTBLoadHistory(handle_, period, read, 60, &count);
    EXPECT_TRUE(code == QTB_SUCCESS || code == QTB_ERROR_END_OF_FILE) << code;
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(cachedBars(handle_).empty());
    EXPECT_EQ(readBytes(path_).size(), history_.positions[10] + 38);
}

TEST_P(fault_truncated, a_commit_after_a_cut_writes_only_bars_that_remain_and_never_grows_the_file)
{
    const uint32_t period = GetParam().period;
    ASSERT_EQ(readWindows(handle_, period, 60, 0, 1).code, 0u);
    const uint64_t size = history_.positions[300] + 20; // inside bar 300
    cutAt(size);
    QTBRates replacement = history_.bars[100];
    replacement.close += 0.5;
    const auto commitOne = [&](uint32_t barIndex, uint32_t& written) {
        EXPECT_EQ(QTBBeginTransaction(handle_), 0u);
        EXPECT_EQ(QTBUpdateRates(handle_, barIndex, replacement), 0u);
        return QTBCommitTransaction(handle_, &written);
    };
    uint32_t written = 77;
    EXPECT_EQ(commitOne(100, written), 0u);
    EXPECT_EQ(written, 1u);
    // Bar 450 is gone: the commit reads to the new end and fails there, writing nothing.
    const std::vector<uint8_t> before = readBytes(path_);
    const uint32_t code = commitOne(450, written);
    EXPECT_TRUE(code == QTB_ERROR_END_OF_FILE || code == QTB_ERROR_INVALID_TRANSACTION_OPERATION) << code;
    EXPECT_EQ(written, 0u);
    const std::vector<uint8_t> after = readBytes(path_);
    EXPECT_EQ(after.size(), size);
    EXPECT_EQ(after, before);
    // Bar 100 holds the replacement, every other byte is the original's.
    std::vector<uint8_t> expected(history_.bytes.begin(),
                                  history_.bytes.begin() + static_cast<std::ptrdiff_t>(size));
    const std::vector<uint8_t> body = mkhistory::body(replacement);
    std::copy(body.begin(), body.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(history_.positions[100]));
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(windows, fault_truncated,
                         testing::Values(CutCase{"period_1", 1, false}, CutCase{"period_1_fast", 1, true},
                                         CutCase{"period_5", 5, false}, CutCase{"period_60_fast", 60, true}),
                         [](const testing::TestParamInfo<CutCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- A commit beside other users of the file ----------------------------------------------------

// A commit of bars 5 and 1900 (more than one run of writes apart) that has written bar 5 and waits
// to write bar 1900, whose bytes another process keeps under a shared lock: what the file becomes
// meanwhile is what the commit meets when its turn comes, under the same lock as its write.
class WaitingCommit {
public:
    WaitingCommit(const std::string& path, const mkhistory::History& history,
                  const QTBParsingOptions& options)
        : handle_(openOrFail(path)), first_(history.bars[5]), second_(history.bars[1900]),
          reader_(path, F_RDLCK, history.positions[1900], mkhistory::bodySize)
    {
        first_.close += 0.5;
        second_.close += 0.5;
        EXPECT_EQ(QTBSetParsingOptions(handle_, options), 0u);
        EXPECT_EQ(QTBBeginTransaction(handle_), 0u);
        EXPECT_EQ(QTBUpdateRates(handle_, 5, first_), 0u);
        EXPECT_EQ(QTBUpdateRates(handle_, 1900, second_), 0u);
        EXPECT_TRUE(reader_.held());
        commit_ = std::async(std::launch::async, [this] { return QTBCommitTransaction(handle_, &written_); });
        // Bar 5 written: the commit has found bar 1900 and waits to write it.
        const std::vector<uint8_t> firstBody = firstBodyBytes();
        const auto at = static_cast<std::ptrdiff_t>(history.positions[5]);
        for (std::vector<uint8_t> bytes = readBytes(path);
             !std::equal(firstBody.begin(), firstBody.end(), bytes.begin() + at); bytes = readBytes(path)) {
            if (commit_.wait_for(std::chrono::milliseconds(1)) != std::future_status::timeout) {
                ADD_FAILURE() << "the commit ended first";
                break;
            }
        }
    }
    ~WaitingCommit()
    {
        reader_.release();
        if (commit_.valid()) {
            commit_.wait();
        }
        QTBCloseFile(handle_);
    }
    WaitingCommit(const WaitingCommit&) = delete;
    WaitingCommit& operator=(const WaitingCommit&) = delete;

    std::vector<uint8_t> firstBodyBytes() const { return mkhistory::body(first_); }
    // Lets the commit go on and tells how it ended.
    uint32_t finish()
    {
        reader_.release();
        return commit_.get();
    }
    uint32_t written() const { return written_; }

private:
    uint32_t handle_;
    QTBRates first_, second_;
    OtherProcessLock reader_;
    uint32_t written_ = 77;
    std::future<uint32_t> commit_;
};

QTBParsingOptions separatedBy(QTB_RATES_SEPARATOR separator)
{
    QTBParsingOptions options{};
    options.separator = separator;
    return options;
}

TEST(fault_shared_file, a_cut_while_a_commit_waits_to_write_a_bar_ends_it_with_10023_and_never_grows_the_file)
{
    const std::string path = tempPath("history.qtb");
    const mkhistory::History history = writeHistory(path, 2000);
    WaitingCommit commit(path, history, separatedBy(QTB_SEPARATOR_STANDARD));
    const uint64_t size = history.positions[1500] + 20;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);

    EXPECT_EQ(commit.finish(), QTB_ERROR_INVALID_TRANSACTION_OPERATION);
    EXPECT_EQ(commit.written(), 1u);
    std::vector<uint8_t> expected(history.bytes.begin(),
                                  history.bytes.begin() + static_cast<std::ptrdiff_t>(size));
    const std::vector<uint8_t> firstBody = commit.firstBodyBytes();
    std::copy(firstBody.begin(), firstBody.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(history.positions[5]));
    EXPECT_EQ(readBytes(path), expected);
}

TEST(fault_shared_file,
     a_file_rewritten_while_a_commit_waits_to_write_a_bar_keeps_every_byte_of_its_new_content)
{
    // A program that takes no lock writes over the whole file: CSV text, longer than the history it
    // replaces, so bar 1900's place still lies inside the file; or another symbol's history of the
    // same layout, with the same header marks and separators at the same places but other bars.
    // Under its lock the commit finds that bar 1900 is no longer there, writes nothing over the new
    // content and says so.
    const auto csvText = [](const mkhistory::History& history, mkhistory::Options) {
        std::string text = "Date;Open;High;Low;Close;Volume;Spread\r\n";
        while (text.size() < history.bytes.size() + 1000) {
            text += "2023.01.01 00:00;1.10000;1.10010;1.09990;1.10005;12;1\r\n";
        }
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    const auto otherHistory = [](const mkhistory::History& history, mkhistory::Options options) {
        options.symbol = "GBPJPY";
        options.startTime += 300 * 86400; // ten months later
        options.seed = 2;
        const mkhistory::History other = mkhistory::build(options);
        EXPECT_EQ(other.positions[1900], history.positions[1900]);
        return other.bytes;
    };
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>(const mkhistory::History&, mkhistory::Options)> content;
    } rewrites[] = {{"CSV text", csvText}, {"another history file", otherHistory}};
    const mkhistory::SeparatorKind kinds[] = {mkhistory::SeparatorKind::standard,
                                              mkhistory::SeparatorKind::none};
    for (const auto& rewrite : rewrites) {
        for (const mkhistory::SeparatorKind kind : kinds) {
            SCOPED_TRACE(std::string(rewrite.name) + (kind == mkhistory::SeparatorKind::none
                                                          ? ", no separator"
                                                          : ", standard separator"));
            const std::string path = tempPath("history.qtb");
            mkhistory::Options options;
            options.separator = kind;
            options.count = 2000;
            const mkhistory::History history = writeHistory(path, options.count, options);
            WaitingCommit commit(path, history,
                                 separatedBy(kind == mkhistory::SeparatorKind::none
                                                 ? QTB_SEPARATOR_NONE
                                                 : QTB_SEPARATOR_STANDARD));
            const std::vector<uint8_t> content = rewrite.content(history, options);
            mkhistory::writeFile(path, content);

            EXPECT_EQ(commit.finish(), QTB_ERROR_INVALID_TRANSACTION_OPERATION);
            EXPECT_EQ(commit.written(), 1u); // bar 5, before the file was rewritten
            EXPECT_EQ(readBytes(path), content);
        }
    }
}

TEST(fault_shared_file, a_bar_edited_in_place_while_a_commit_waits_to_write_it_keeps_the_edit)
{
    const std::string path = tempPath("history.qtb");
    const mkhistory::History history = writeHistory(path, 2000);
    WaitingCommit commit(path, history, separatedBy(QTB_SEPARATOR_STANDARD));
    // Another program, which takes no lock, changes bar 1900's close where it stands.
    QTBRates edited = history.bars[1900];
    edited.close += 0.25;
    std::vector<uint8_t> expected = readBytes(path); // bar 5 written already
    const std::vector<uint8_t> editedBody = mkhistory::body(edited);
    std::copy(editedBody.begin(), editedBody.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(history.positions[1900]));
    mkhistory::writeFile(path, expected);

    EXPECT_EQ(commit.finish(), QTB_ERROR_INVALID_TRANSACTION_OPERATION);
    EXPECT_EQ(commit.written(), 1u);
    EXPECT_EQ(readBytes(path), expected);
}

// A history file larger than the file size limit: a bar before the limit is rewritten, one past it
// is not (the system would raise SIGXFSZ for the write), and the host lives on with
// QTB_ERROR_INVALID_TRANSACTION_OPERATION.
TEST(fault_shared_file, a_commit_under_a_file_size_limit_writes_the_bars_below_it_and_raises_no_signal)
{
    const std::string path = tempPath("history.qtb");
    const mkhistory::History history = writeHistory(path, 2000);
    QTBRates below = history.bars[5], past = history.bars[1900];
    below.close += 0.5;
    past.close += 0.5;
    const std::string report = inChild([&]() -> std::string {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limits{};
        if (::getrlimit(RLIMIT_FSIZE, &limits) != 0) {
            return "no file size limit to read";
        }
        limits.rlim_cur = static_cast<rlim_t>(history.positions[1000]);
        if (::setrlimit(RLIMIT_FSIZE, &limits) != 0) {
            return "the limit cannot be set";
        }
        uint32_t handle = 0;
        if (QTBOpenFile(utf16(path).c_str(), &handle) != 0) {
            return "the file does not open";
        }
        std::string problems;
        uint32_t written = 77;
        const bool queued = QTBBeginTransaction(handle) == 0 && QTBUpdateRates(handle, 5, below) == 0 &&
                            QTBUpdateRates(handle, 1900, past) == 0;
        expectIn(problems, "queued", queued, true);
        expectIn(problems, "commit", QTBCommitTransaction(handle, &written),
                 QTB_ERROR_INVALID_TRANSACTION_OPERATION);
        expectIn(problems, "written", written, 1u);
        QTBCloseFile(handle);
        return problems;
    });
    EXPECT_EQ(report, "");
    std::vector<uint8_t> expected = history.bytes;
    const std::vector<uint8_t> belowBody = mkhistory::body(below);
    std::copy(belowBody.begin(), belowBody.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(history.positions[5]));
    EXPECT_EQ(readBytes(path), expected);
}

// ---- Locks that other processes hold on the file ------------------------------------------------

// Far more than a call may wait for locks held elsewhere: a call still running then waits for good.
constexpr auto hangBound = std::chrono::seconds(20);

TEST(fault_shared_file,
     a_commit_of_a_bar_that_another_process_keeps_locked_writes_nothing_until_the_lock_is_gone)
{
    // Another program reads the bar's bytes under a shared lock: the commit waits a bounded time,
    // writes nothing and ends with QTB_ERROR_INVALID_TRANSACTION_OPERATION; the same commit
    // queued again once the lock is gone writes the bar.
    const std::string path = tempPath("history.qtb");
    const mkhistory::History history = writeHistory(path, 2000);
    QTBRates changed = history.bars[1200];
    changed.close += 0.5;
    OtherProcessLock reader(path, F_RDLCK, history.positions[1200], mkhistory::bodySize);
    ASSERT_TRUE(reader.held());
    const uint32_t handle = openOrFail(path);
    uint32_t written = 77;
    ASSERT_EQ(QTBBeginTransaction(handle), 0u);
    ASSERT_EQ(QTBUpdateRates(handle, 1200, changed), 0u);
    std::future<uint32_t> commit =
        std::async(std::launch::async, [&] { return QTBCommitTransaction(handle, &written); });
    EXPECT_EQ(commit.wait_for(hangBound), std::future_status::ready) << "the commit still waits for the lock";
    const std::vector<uint8_t> whileLocked = readBytes(path);
    reader.release(); // also ends a commit that waits for good
    EXPECT_EQ(commit.get(), QTB_ERROR_INVALID_TRANSACTION_OPERATION);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(whileLocked, history.bytes);

    ASSERT_EQ(QTBBeginTransaction(handle), 0u);
    ASSERT_EQ(QTBUpdateRates(handle, 1200, changed), 0u);
    EXPECT_EQ(QTBCommitTransaction(handle, &written), 0u);
    EXPECT_EQ(written, 1u);
    std::vector<uint8_t> expected = history.bytes;
    const std::vector<uint8_t> body = mkhistory::body(changed);
    std::copy(body.begin(), body.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(history.positions[1200]));
    EXPECT_EQ(readBytes(path), expected);
    EXPECT_EQ(QTBCloseFile(handle), 0u);
}

TEST(fault_shared_file,
     a_load_over_bytes_that_another_process_keeps_write_locked_fails_with_10006_until_the_lock_is_gone)
{
    // Another program writes bar 1200 under an exclusive lock over its record: a load that must
    // read it, of every bar or of that bar alone, waits a bounded time and fails with
    // QTB_ERROR_READ; once the lock is gone the same load reads every bar as the file holds it.
    const std::string path = tempPath("history.qtb");
    const mkhistory::History history = writeHistory(path, 2000);
    const uint32_t handle = openOrFail(path);
    struct Load {
        const char* name;
        uint32_t skip;
        uint32_t maxCount;
        std::vector<QTBRates> bars;
    };
    const Load loads[] = {
        {"every bar", 0, 0, history.bars},
        {"bar 1200 alone", 1200, 1, {history.bars[1200]}},
    };
    // The load runs on a thread of its own: a call that waits for good is seen, and then ended.
    const auto load = [&](const Load& l) {
        std::future<uint32_t> call = std::async(std::launch::async, [handle, &l] {
            uint32_t count = 0;
            return QTBLoadHistory(handle, 1, l.skip, l.maxCount, &count);
        });
        EXPECT_EQ(call.wait_for(hangBound), std::future_status::ready) << l.name << ": still waits";
        return call;
    };
    {
        OtherProcessLock writer(path, F_WRLCK, history.positions[1200] - 4, 4 + mkhistory::bodySize);
        ASSERT_TRUE(writer.held());
        for (const Load& l : loads) {
            std::future<uint32_t> call = load(l);
            if (call.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                writer.release(); // ends a load that waits for good
            EXPECT_EQ(call.get(), QTB_ERROR_READ) << l.name;
        }
    }
    for (const Load& l : loads) {
        EXPECT_EQ(load(l).get(), 0u) << l.name;
        EXPECT_TRUE(sameBars(cachedBars(handle), l.bars)) << l.name;
    }
    EXPECT_EQ(QTBCloseFile(handle), 0u);
    EXPECT_EQ(readBytes(path), history.bytes);
}

// ---- What the library leaves outside the file ---------------------------------------------------

// A file size limit of 0 (ulimit -f 0) with the default handling of SIGXFSZ: the library writes
// no byte anywhere to open and load a history file, and a commit writes nothing and says so.
TEST(fault_shared_file,
     under_a_file_size_limit_of_0_a_history_file_opens_and_loads_and_a_commit_raises_no_signal)
{
    const std::string path = tempPath("history.qtb");
    const mkhistory::History history = writeHistory(path, 2000);
    QTBRates changed = history.bars[700];
    changed.close += 0.5;
    const std::string report = inChild([&]() -> std::string {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limits{};
        if (::getrlimit(RLIMIT_FSIZE, &limits) != 0) {
            return "no file size limit to read";
        }
        limits.rlim_cur = 0;
        if (::setrlimit(RLIMIT_FSIZE, &limits) != 0) {
            return "the limit cannot be set";
        }
        std::string problems;
        uint32_t handle = 0;
        expectIn(problems, "open", QTBOpenFile(utf16(path).c_str(), &handle), 0u);
        uint32_t count = 0;
        expectIn(problems, "load", QTBLoadHistory(handle, 1, 0, 0, &count), 0u);
        expectIn(problems, "bars loaded", count, static_cast<uint32_t>(history.bars.size()));
        for (uint32_t i = 0; i < count && i < history.bars.size(); ++i) {
            QTBRates rates{};
            if (QTBGetRates(handle, i, &rates) != 0 || !sameBar(rates, history.bars[i])) {
                problems += "bar " + std::to_string(i) + " is not the file's; ";
                break;
            }
        }
        uint32_t written = 77;
        const bool queued = QTBBeginTransaction(handle) == 0 && QTBUpdateRates(handle, 700, changed) == 0;
        expectIn(problems, "queued", queued, true);
        expectIn(problems, "commit", QTBCommitTransaction(handle, &written),
                 QTB_ERROR_INVALID_TRANSACTION_OPERATION);
        expectIn(problems, "written", written, 0u);
        expectIn(problems, "close", QTBCloseFile(handle), 0u);
        return problems;
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(readBytes(path), history.bytes);
}

// The users of a history file keep apart through the file's own locks: opening, loading,
// committing and exporting it leave nothing in /dev/shm, neither while the file is open nor after.
TEST(fault_shared_file, an_output_that_another_process_keeps_locked_is_refused_with_10001_and_keeps_its_bytes)
{
    // An export rewrites its output under a lock over the whole file, so that another user of the
    // library never reads half-written lines or commits into it meanwhile. A program that keeps a
    // lock on the output makes the export wait a bounded time, then fail without emptying it.
    const std::string path = tempPath("history.qtb");
    writeHistory(path, 100);
    const std::string csv = tempPath("locked.csv");
    const std::string before = "someone else's lines\r\n";
    mkhistory::writeFile(csv, std::vector<uint8_t>(before.begin(), before.end()));
    OtherProcessLock reader(csv, F_RDLCK, 0, 1);
    ASSERT_TRUE(reader.held());
    uint32_t exported = 77;
    std::future<uint32_t> convert = std::async(std::launch::async, [&] {
        return QTB2CSV(utf16(path).c_str(), utf16(csv).c_str(), u";", u".", 0, 1, 0, 0, &exported);
    });
    EXPECT_EQ(convert.wait_for(hangBound), std::future_status::ready)
        << "the export still waits for the lock";
    const std::string whileLocked = readText(csv);
    reader.release();
    EXPECT_EQ(convert.get(), QTB_ERROR_FILE_ACCESS);
    EXPECT_EQ(whileLocked, before);

    EXPECT_EQ(QTB2CSV(utf16(path).c_str(), utf16(csv).c_str(), u";", u".", 0, 1, 0, 0, &exported), 0u);
    EXPECT_EQ(exported, 100u);
    const std::string after = readText(csv);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 101); // the header and every bar
}

TEST(fault_shared_file, opening_loading_committing_and_exporting_a_history_file_leave_nothing_in_dev_shm)
{
    if (!std::filesystem::is_directory("/dev/shm")) {
        GTEST_SKIP() << "no /dev/shm";
    }
    const std::string path = tempPath("history.qtb");
    const mkhistory::History history = writeHistory(path, 500);
    QTBRates changed = history.bars[100];
    changed.close += 0.5;
    const std::string parsed = tempPath("parsed.csv");
    const std::string converted = tempPath("converted.csv");
    const std::string report = inChild([&]() -> std::string {
        // An empty /dev/shm of the child's own where it may mount one (root): every entry there is
        // the library's. Elsewhere other programs come and go: only names the library would give.
        const bool own = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::mount("qtb-test", "/dev/shm", "tmpfs", 0, "size=1m") == 0;
        const auto entries = [own] {
            std::set<std::string> names;
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
                const std::string name = entry.path().filename().string();
                if (own || name.rfind("qtb", 0) == 0)
                    names.insert(name);
            }
            return names;
        };
        const std::set<std::string> before = entries();
        std::string problems;
        const auto check = [&](const std::string& step) {
            for (const std::string& name : entries()) {
                if (before.count(name) == 0)
                    problems += step + " left /dev/shm/" + name + "; ";
            }
        };
        uint32_t handle = 0;
        expectIn(problems, "open", QTBOpenFile(utf16(path).c_str(), &handle), 0u);
        check("opening");
        uint32_t count = 0;
        expectIn(problems, "load", QTBLoadHistory(handle, 1, 0, 0, &count), 0u);
        check("a load");
        uint32_t written = 0;
        const bool queued = QTBBeginTransaction(handle) == 0 && QTBUpdateRates(handle, 100, changed) == 0;
        expectIn(problems, "queued", queued, true);
        expectIn(problems, "commit", QTBCommitTransaction(handle, &written), 0u);
        check("a commit");
        uint32_t exported = 0;
        expectIn(problems, "QTBExportCSV",
                 QTBExportCSV(handle, utf16(parsed).c_str(), u";", u",", 0, 1, 0, 0, &exported), 0u);
        check("QTBExportCSV");
        expectIn(problems, "QTB2CSV",
                 QTB2CSV(utf16(path).c_str(), utf16(converted).c_str(), u";", u",", 0, 1, 0, 0, &exported),
                 0u);
        check("QTB2CSV");
        expectIn(problems, "close", QTBCloseFile(handle), 0u);
        check("closing");
        if (own) {
            ::umount("/dev/shm");
        }
        return problems;
    });
    EXPECT_EQ(report, "");
    std::vector<uint8_t> expected = history.bytes;
    const std::vector<uint8_t> body = mkhistory::body(changed);
    std::copy(body.begin(), body.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(history.positions[100]));
    EXPECT_EQ(readBytes(path), expected);
    const std::string csv = readText(parsed);
    EXPECT_NE(csv.find("\r\n"), std::string::npos);
    EXPECT_EQ(readText(converted), csv);
}

// ---- Files under /proc that look regular ---------------------------------------------------------

// A file under /proc that stat calls regular with size 0 holds no history, and a read of it may
// take what it holds from the kernel (/proc/kmsg: the kernel's log, gone for its other readers, or
// a wait for the next message). The library refuses it with QTB_ERROR_END_OF_FILE before any
// read, as an empty file, and QTB2CSV leaves its output untouched. Each runs in a child that an
// alarm ends when a call blocks.
struct ProcFile {
    const char* name;
    const char* path;
};

void PrintTo(const ProcFile& f, std::ostream* os)
{
    *os << f.path;
}

class fault_proc_file : public testing::TestWithParam<ProcFile> {};

TEST_P(fault_proc_file, sized_0_is_refused_with_10009_before_any_read_and_qtb2csv_leaves_its_output_untouched)
{
    const std::string path = GetParam().path;
    const std::string missingCsv = tempPath("missing.csv");
    const std::string keptCsv = tempPath("kept.csv");
    std::ofstream(keptCsv, std::ios::binary) << "keep\r\n";
    const std::string report = inChild([&]() -> std::string {
        ::alarm(20);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) {
            return "skip: " + path + " is no regular file of size 0 here";
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return "skip: " + path + " cannot be opened for reading and writing (" + std::strerror(errno) +
                   ")";
        }
        ::close(fd);
        std::string problems;
        uint32_t handle = 77;
        expectIn(problems, "QTBOpenFile", QTBOpenFile(utf16(path).c_str(), &handle), QTB_ERROR_END_OF_FILE);
        expectIn(problems, "its handle", handle, 0u);
        for (const std::string& csv : {missingCsv, keptCsv}) {
            uint32_t exported = 77;
            expectIn(problems, "QTB2CSV to " + csv,
                     QTB2CSV(utf16(path).c_str(), utf16(csv).c_str(), u";", u",", 0, 1, 0, 0, &exported),
                     QTB_ERROR_END_OF_FILE);
            expectIn(problems, "its count", exported, 0u);
        }
        return problems;
    });
    if (report.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << report.substr(6);
    }
    EXPECT_EQ(report, "");
    EXPECT_FALSE(std::filesystem::exists(missingCsv));
    EXPECT_EQ(readText(keptCsv), "keep\r\n");
}

INSTANTIATE_TEST_SUITE_P(files, fault_proc_file,
                         testing::Values(ProcFile{"kmsg", "/proc/kmsg"},
                                         ProcFile{"self_coredump_filter", "/proc/self/coredump_filter"},
                                         ProcFile{"self_comm", "/proc/self/comm"}),
                         [](const testing::TestParamInfo<ProcFile>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
