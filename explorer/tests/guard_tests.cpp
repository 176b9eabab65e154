// What the main window must never do to the open history file or to itself, headless through
// the forms driver: an edit writes the bar its row shows whatever an export applied to the handle
// since; neither export writes over the open file by any of its names; a file size limit ends an
// export in its write error; a path swapped while Open runs never makes the symbol overrun its
// buffer.
#include "explorer.h"
#include "list_fixture.h"
#include "mkhistory.h"
#include "program.h"
#include "regional.h"
#include "testing.h"
#include "text.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace explorer;
using fixture::Answers;
using fixture::expectedRow;
using fixture::rowTexts;

namespace {

// The regional settings of these tests, whatever the environment's locale: list separator ","
// and decimal mark ".".
int dotSettings(uint32_t, uint32_t item, char16_t* buffer, int size)
{
    if (size == 0)
        return 2;
    if (size < 2)
        return 0;
    buffer[0] = item == LOCALE_SLIST ? u',' : u'.';
    buffer[1] = 0;
    return 2;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Guard : public testing::Test {
protected:
    Guard()
    {
        fixture::install(driver, answers);
        driver.onFileDialog = [this](const forms::FileDialog& dialog) {
            return dialog.kind == forms::FileDialog::Kind::Open ? answers.path : csvPath;
        };
        previousSettings = setLocaleInfoFunction(dotSettings);
    }
    ~Guard() override { setLocaleInfoFunction(previousSettings); }

    static std::string tempPath(const std::string& name) { return testsupport::tempPath(name); }

    mkhistory::History writeHistory(const mkhistory::Options& options)
    {
        historyPath = tempPath("history.qtb");
        return mkhistory::write(options, historyPath);
    }

    void open()
    {
        answers.path = historyPath;
        fixture::press(window, "button1");
        ASSERT_TRUE(window.fileOpen());
    }

    // The boxes shown since the last call, as "caption: text".
    std::vector<std::string> newBoxes() { return fixture::newBoxes(driver, seenBoxes); }

    const std::string folder = testsupport::testFolder().string();
    std::string historyPath;
    std::optional<std::string> csvPath;
    Explorer window;
    Answers answers;
    forms::testing::Driver driver;
    LocaleInfoFunction previousSettings = nullptr;
    size_t seenBoxes = 0;
};

// The file's bytes with the body of bar index replaced by rates.
std::vector<uint8_t> withBar(std::vector<uint8_t> bytes, const mkhistory::History& history, size_t index,
                             const QTBRates& rates)
{
    const std::vector<uint8_t> body = mkhistory::body(rates);
    std::copy(body.begin(), body.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(history.positions[index]));
    return bytes;
}

const char* const accessError = "Error: Couldn't access the specified file.";

} // namespace

// ---- Edits ----------------------------------------------------------------------------------------

TEST_F(Guard, an_edit_after_a_history_export_with_other_options_overwrites_the_bar_its_row_shows)
{
    mkhistory::Options options;
    options.count = 30;
    options.corrupt = {{3, mkhistory::Corruption::highBelowLow}};
    const mkhistory::History history = writeHistory(options);
    const std::vector<uint8_t> original = mkhistory::readFile(historyPath);

    // Listed without the corrupt bar 3: row 10 shows file bar 11 (00:11) and its bar index, 10,
    // counts the bars so read.
    answers.filter.overrideOptions = true;
    answers.filter.ignore = true;
    open();
    ASSERT_EQ(window.historyRows().count(), 29);
    ASSERT_EQ(window.historyRows().row(10).tag.barIndex, 10u);
    ASSERT_EQ(window.historyRows().row(10).tag.rates.time, history.bars[11].time);

    // The export applies its own options to the handle: under them bar index 10 is file bar 10.
    answers.filter.ignore = false;
    csvPath = tempPath("history.csv");
    fixture::press(window, "button5");
    EXPECT_EQ(newBoxes(), std::vector<std::string>{"Success: Exported rates: 30."});

    // Double-click row 10, change the volume, answer Yes.
    answers.editor = [](forms::Form& form) {
        form.findChild<QLineEdit*>("textBox5")->setText("77");
        form.acceptButton()->click();
    };
    fixture::doubleClickRow(window, 10);
    const std::vector<std::string> boxes = newBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].starts_with("Critical and dangerous decision: ")) << "the confirmation only";

    QTBRates edited = history.bars[11];
    edited.volume = 77;
    EXPECT_EQ(mkhistory::readFile(historyPath), withBar(original, history, 11, edited));
    EXPECT_EQ(rowTexts(window, 10), expectedRow(11, edited, "%.5f"));

    // The next load without an override of its own reads under the options the edit applied,
    // those of the list.
    answers.filter = {};
    fixture::press(window, "button3");
    EXPECT_EQ(window.historyRows().count(), 29);
}

// ---- Exports --------------------------------------------------------------------------------------

TEST_F(Guard, neither_export_writes_over_the_open_file_by_any_name)
{
    mkhistory::Options options;
    options.count = 10;
    writeHistory(options);
    const std::vector<uint8_t> original = mkhistory::readFile(historyPath);
    open();
    ASSERT_EQ(window.historyRows().count(), 10);
    newBoxes();

    const std::string hardLink = tempPath("hard.csv");
    std::filesystem::create_hard_link(historyPath, hardLink);
    const std::string symbolLink = tempPath("symbol.csv");
    std::filesystem::create_symlink(historyPath, symbolLink);
    const std::string otherSpelling = folder + "/./history.qtb";

    for (const std::string& name : {historyPath, otherSpelling, hardLink, symbolLink}) {
        csvPath = name;
        fixture::press(window, "button4");
        fixture::press(window, "button5");
        EXPECT_EQ(newBoxes(), (std::vector<std::string>{accessError, accessError})) << name;
        EXPECT_EQ(mkhistory::readFile(historyPath), original) << name;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(symbolLink));

    // The file is still whole for the library: a reload lists every bar.
    fixture::press(window, "button3");
    EXPECT_EQ(window.historyRows().count(), 10);
    newBoxes();
    // Another file is written as ever.
    csvPath = tempPath("other.csv");
    fixture::press(window, "button4");
    EXPECT_EQ(newBoxes(), std::vector<std::string>{"Success: Exported rates: 10."});
}

// A file size limit makes the kernel raise SIGXFSZ at a write past it, and its default action
// ends the process. The program's process ignores it, so the write fails instead: both exports
// end in their write error with whole lines in the file. Run in a child with the default action.
TEST_F(Guard, a_file_size_limit_ends_either_export_in_its_write_error_with_whole_lines)
{
    mkhistory::Options options;
    options.count = 5000;
    writeHistory(options);
    open();
    ASSERT_EQ(window.historyRows().count(), 5000);
    newBoxes();

    const std::string full = tempPath("full.csv");
    csvPath = full;
    fixture::press(window, "button5");
    ASSERT_EQ(newBoxes(), std::vector<std::string>{"Success: Exported rates: 5000."});
    const std::string expected = readText(full);
    constexpr rlim_t limit = 100000;
    ASSERT_GT(expected.size(), 2 * limit);

    const std::string listCsv = tempPath("list.csv");
    const std::string historyCsv = tempPath("limited.csv");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        prepareProcess();
        const rlimit size{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0)
            ::_exit(3);
        csvPath = listCsv;
        fixture::press(window, "button4");
        csvPath = historyCsv;
        fixture::press(window, "button5");
        ::_exit(newBoxes() == std::vector<std::string>{"Error: Write error.", "Error: Write error."} ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "each export shows its write error";

    // Both exports write the same lines for the same bars.
    for (const std::string& path : {listCsv, historyCsv}) {
        const std::string written = readText(path);
        EXPECT_GT(written.size(), limit / 2) << path;
        EXPECT_LE(written.size(), limit) << path;
        EXPECT_TRUE(written.ends_with("\r\n")) << path;
        EXPECT_EQ(expected.substr(0, written.size()), written) << path;
    }
}

// ---- Open ------------------------------------------------------------------------------------------

// Another thread (as another process would) keeps renaming a symbol link between a small file and
// one whose symbol runs far past half the small file's size, while Open runs again and again. Whichever file the library opens,
// the symbol is shown whole, and (under AddressSanitizer) nothing is written past its buffer.
TEST_F(Guard, a_path_swapped_while_open_runs_never_overruns_the_symbol)
{
    mkhistory::Options options;
    options.count = 3;
    writeHistory(options);
    const std::string small = historyPath;

    const std::string longSymbol = std::string(20000, 'L') + "END";
    std::vector<uint8_t> bytes = mkhistory::header("", 5);
    bytes.resize(mkhistory::symbolOffset);
    for (const char c : longSymbol) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    bytes.insert(bytes.end(), {0, 0});
    const std::string large = tempPath("large.qtb");
    mkhistory::writeFile(large, bytes);
    ASSERT_GT(longSymbol.size(), std::filesystem::file_size(small) / 2);

    // Two links whose names trade places at every step.
    const std::string link = tempPath("link.qtb");
    const std::string other = tempPath("other.qtb");
    std::filesystem::create_symlink(small, link);
    std::filesystem::create_symlink(large, other);
    const auto exchange = [&] {
        return ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
    };
    if (!exchange() || !exchange())
        GTEST_SKIP() << "the file system cannot exchange two names";
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        while (!stop)
            exchange();
    });

    answers.path = link;
    answers.acceptFilter = false; // no bars are read
    int opensOfLarge = 0;
    for (int i = 0; i < 400; ++i) {
        fixture::press(window, "button1");
        ASSERT_TRUE(window.fileOpen());
        const std::string shown = forms::text(forms::testing::control(window, "label1"));
        if (shown != "Symbol: EURUSD.") {
            ASSERT_EQ(shown, "Symbol: " + longSymbol + ".");
            ++opensOfLarge;
        }
        fixture::press(window, "button2");
    }
    stop = true;
    swapper.join();
    EXPECT_GT(opensOfLarge, 0);
    EXPECT_TRUE(driver.messageBoxes.empty());
}
