// win32_tests.cpp - what the Windows side of qtb.dll gives a host: the string table and the
// version block as real resources of the DLL, the entry point's module handle, files shared with
// other openers, waits for their byte-range locks, and CSV separators from the user's Windows
// locale. Linked against qtb.dll only.
#include "api_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

using namespace apitest;

namespace {

struct TableEntry {
    uint32_t id;
    std::u16string_view text;
};

// The library's string table as its one source lists it.
constexpr TableEntry table[] = {
#define QTB_STRING(id, text) {id, text},
#include "strings.inc"
#undef QTB_STRING
};

constexpr WORD englishUs = 1033;

HMODULE library()
{
    const HMODULE module = ::GetModuleHandleW(L"qtb.dll");
    EXPECT_NE(module, nullptr) << "qtb.dll is not loaded";
    return module;
}

// The raw units of string-table block blockId in language, or nothing when the block is missing.
std::u16string_view block(HMODULE module, uint16_t blockId, WORD language)
{
    const HRSRC found = ::FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(blockId), language);
    if (found == nullptr) {
        return {};
    }
    const auto* units = static_cast<const char16_t*>(::LockResource(::LoadResource(module, found)));
    return {units, ::SizeofResource(module, found) / sizeof(char16_t)};
}

// The 16 entries of a block, each a count and that many units.
std::vector<std::u16string> entries(std::u16string_view units)
{
    std::vector<std::u16string> result;
    std::size_t at = 0;
    while (result.size() < 16 && at < units.size()) {
        const std::size_t count = units[at];
        result.emplace_back(units.substr(at + 1, count));
        at += 1 + count;
    }
    return result;
}

BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names)
{
    reinterpret_cast<std::set<uintptr_t>*>(names)->insert(reinterpret_cast<uintptr_t>(name));
    return TRUE;
}

BOOL CALLBACK collectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR languages)
{
    reinterpret_cast<std::set<WORD>*>(languages)->insert(language);
    return TRUE;
}

std::u16string message(uint32_t code, uint16_t language, uint32_t& result)
{
    char16_t buffer[128];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    result = QTBGetErrorMessage(code, language, buffer);
    return result == 0 ? std::u16string(buffer) : std::u16string(buffer, 4);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A handle of another opener; closed with the object.
class OtherOpener {
public:
    OtherOpener(const std::string& path, DWORD access, DWORD sharing)
        : handle_(::CreateFileW(std::wstring(path.begin(), path.end()).c_str(), access, sharing, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)),
          error_(::GetLastError())
    {
    }
    ~OtherOpener()
    {
        if (opened()) {
            ::CloseHandle(handle_);
        }
    }
    OtherOpener(const OtherOpener&) = delete;
    OtherOpener& operator=(const OtherOpener&) = delete;

    bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }
    DWORD error() const { return error_; }

    bool writeAt(uint64_t offset, const std::vector<uint8_t>& bytes)
    {
        OVERLAPPED at = position(offset);
        DWORD put = 0;
        return ::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, &at) &&
               put == bytes.size();
    }

    std::vector<uint8_t> readAt(uint64_t offset, std::size_t n)
    {
        std::vector<uint8_t> bytes(n);
        OVERLAPPED at = position(offset);
        DWORD got = 0;
        if (!::ReadFile(handle_, bytes.data(), static_cast<DWORD>(n), &got, &at)) {
            got = 0;
        }
        bytes.resize(got);
        return bytes;
    }

    // A byte-range lock of this handle, taken without waiting: true when held, else the error in
    // lockError(). Windows locks belong to the handle, so the library's streams meet it as they
    // would meet the lock of another process.
    bool lock(bool exclusive, uint64_t start, uint64_t length)
    {
        OVERLAPPED at = position(start);
        const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        const bool held = ::LockFileEx(handle_, flags, 0, static_cast<DWORD>(length),
                                       static_cast<DWORD>(length >> 32), &at) != 0;
        lockError_ = held ? 0 : ::GetLastError();
        return held;
    }
    DWORD lockError() const { return lockError_; }

    bool unlock(uint64_t start, uint64_t length)
    {
        OVERLAPPED at = position(start);
        return ::UnlockFileEx(handle_, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32),
                              &at) != 0;
    }

private:
    static OVERLAPPED position(uint64_t offset)
    {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        return at;
    }

    HANDLE handle_;
    DWORD error_;
    DWORD lockError_ = 0;
};

} // namespace

// ---- String table -------------------------------------------------------------------------

TEST(string_table, dll_holds_four_blocks_in_language_1033_only)
{
    const HMODULE module = library();
    std::set<uintptr_t> blocks;
    ASSERT_TRUE(::EnumResourceNamesW(module, RT_STRING, collectName, reinterpret_cast<LONG_PTR>(&blocks)));
    EXPECT_EQ(blocks, (std::set<uintptr_t>{1, 63, 626, 627}));
    for (const uintptr_t blockId : blocks) {
        std::set<WORD> languages;
        ::EnumResourceLanguagesW(module, RT_STRING, MAKEINTRESOURCEW(blockId), collectLanguage,
                                 reinterpret_cast<LONG_PTR>(&languages));
        EXPECT_EQ(languages, std::set<WORD>{englishUs}) << "block " << blockId;
    }
}

TEST(string_table, every_entry_of_the_resource_matches_the_one_source)
{
    const HMODULE module = library();
    std::map<uint32_t, std::u16string_view> listed;
    for (const TableEntry& entry : table) {
        listed[entry.id] = entry.text;
    }
    for (const uint16_t blockId : {1, 63, 626, 627}) {
        const std::vector<std::u16string> texts = entries(block(module, blockId, englishUs));
        ASSERT_EQ(texts.size(), 16u) << "block " << blockId;
        for (uint32_t place = 0; place < 16; ++place) {
            const uint32_t id = (blockId - 1u) * 16u + place;
            const auto found = listed.find(id);
            const std::u16string expected =
                found == listed.end() ? std::u16string() : std::u16string(found->second);
            EXPECT_TRUE(texts[place] == expected) << "id " << id;
        }
    }
}

TEST(string_table, messages_are_found_in_language_0_and_1033)
{
    for (const uint16_t language : {uint16_t{0}, uint16_t{englishUs}}) {
        for (const TableEntry& entry : table) {
            if (entry.id == 2) {
                continue; // answered without the table
            }
            uint32_t result = 9;
            EXPECT_TRUE(message(entry.id, language, result) == entry.text)
                << "id " << entry.id << " language " << language;
            EXPECT_EQ(result, 0u);
        }
        uint32_t result = 9;
        EXPECT_TRUE(message(9999, language, result) == u"####"); // no block: buffer untouched
        EXPECT_EQ(result, QTB_ERROR_NO_MESSAGE);
        EXPECT_TRUE(message(10024, language, result).empty()); // in a block, but empty
        EXPECT_EQ(result, 0u);
    }
}

// ---- Entry point --------------------------------------------------------------------------

TEST(dll_entry, the_library_searches_its_own_module_on_every_thread)
{
    // The program has no string table: a lookup that found texts searched the DLL.
    ASSERT_EQ(::FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(1), englishUs), nullptr);
    uint32_t result = 9;
    EXPECT_TRUE(message(QTB_ERROR_INVALID_HANDLE, 0, result) == u"Invalid file handle.");
    std::vector<std::u16string> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] {
            uint32_t code = 9;
            seen[i] = message(QTB_ERROR_INVALID_TRANSACTION_OPERATION, 0, code);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::u16string& text : seen) {
        EXPECT_TRUE(text == u"Invalid transaction operation.");
    }
    // Loading again hands out the same module, still working.
    const HMODULE again = ::LoadLibraryW(L"qtb.dll");
    ASSERT_EQ(again, library());
    ::FreeLibrary(again);
    EXPECT_TRUE(message(0, 0, result) == u"Success.");
}

// ---- Version block ------------------------------------------------------------------------

TEST(version_block, file_and_product_version_1_1_0_2_with_description_and_internal_name)
{
    wchar_t path[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(library(), path, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000002u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010001u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000002u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    const auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT units = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!::VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &units)) {
            return std::wstring(L"<missing>");
        }
        return std::wstring(value);
    };
    EXPECT_TRUE(text(L"FileDescription") == L"QTB Library");
    EXPECT_TRUE(text(L"InternalName") == L"qtb");
    EXPECT_TRUE(text(L"FileVersion") == L"1.1.0.2");
    EXPECT_TRUE(text(L"ProductVersion") == L"1.1.0.2");
}

// ---- File sharing -------------------------------------------------------------------------

TEST(file_sharing, library_opens_a_file_that_another_handle_writes)
{
    const std::string path = tempPath("shared.qtb");
    const auto history = writeHistory(path, 3);
    OtherOpener writer(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.opened()) << writer.error();

    const uint32_t handle = openOrFail(path);
    uint32_t loaded = 0;
    ASSERT_EQ(QTBLoadHistory(handle, 1, 0, 0, &loaded), 0u);
    EXPECT_EQ(loaded, 3u);

    // The other handle appends two bars while the library holds the file; a new parse from the
    // start sees them.
    std::vector<uint8_t> tail;
    QTBRates next = history.bars.back();
    for (int i = 0; i < 2; ++i) {
        next.time += 60;
        mkhistory::appendBar(tail, history.separator, next);
    }
    ASSERT_TRUE(writer.writeAt(history.bytes.size(), tail));
    QTBParsingOptions defaults{};
    defaults.separator = QTB_SEPARATOR_STANDARD;
    ASSERT_EQ(QTBSetParsingOptions(handle, defaults), 0u);
    ASSERT_EQ(QTBLoadHistory(handle, 1, 0, 0, &loaded), 0u);
    EXPECT_EQ(loaded, 5u);
    QTBRates last{};
    ASSERT_EQ(QTBGetRates(handle, 4, &last), 0u);
    expectSameBar(last, next);

    // A bar the library overwrites is on disk for the other handle as soon as the commit returns.
    QTBRates changed = history.bars[1];
    changed.close += 0.5;
    changed.high = std::max(changed.high, changed.close);
    uint32_t written = 0;
    ASSERT_EQ(QTBBeginTransaction(handle), 0u);
    ASSERT_EQ(QTBUpdateRates(handle, 1, changed), 0u);
    ASSERT_EQ(QTBCommitTransaction(handle, &written), 0u);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(writer.readAt(history.positions[1], mkhistory::bodySize), mkhistory::body(changed));
    EXPECT_EQ(QTBCloseFile(handle), 0u);
}

TEST(file_sharing, library_lets_others_read_and_write_but_holds_the_file_open)
{
    const std::string path = tempPath("held.qtb");
    writeHistory(path, 2);
    const uint32_t handle = openOrFail(path);
    {
        OtherOpener sharing(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
        EXPECT_TRUE(sharing.opened()) << sharing.error();
        OtherOpener exclusive(path, GENERIC_READ, 0);
        EXPECT_FALSE(exclusive.opened());
        EXPECT_EQ(exclusive.error(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(QTBCloseFile(handle), 0u);
    // Closed: the file is free again.
    OtherOpener exclusive(path, GENERIC_READ, 0);
    EXPECT_TRUE(exclusive.opened()) << exclusive.error();
}

TEST(file_sharing, file_that_another_opener_keeps_from_writers_cannot_be_opened)
{
    const std::string path = tempPath("locked.qtb");
    writeHistory(path, 2);
    OtherOpener reader(path, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.opened()) << reader.error();
    uint32_t handle = 77;
    EXPECT_EQ(QTBOpenFile(utf16(path).c_str(), &handle), QTB_ERROR_FILE_ACCESS);
    EXPECT_EQ(handle, 0u);
}

TEST(file_sharing, csv_output_replaces_an_existing_file_unless_another_opener_holds_it)
{
    const std::string path = tempPath("source.qtb");
    writeHistory(path, 3);
    const std::string csv = tempPath("out.csv");
    {
        std::ofstream old(csv, std::ios::binary);
        old << std::string(5000, 'x');
    }
    uint32_t exported = 0;
    ASSERT_EQ(QTB2CSV(utf16(path).c_str(), utf16(csv).c_str(), u";", u",", 0, 1, 0, 0, &exported), 0u);
    EXPECT_EQ(exported, 3u);
    const std::string text = readFile(csv);
    EXPECT_EQ(text.rfind("Time;Open;High;Low;Close;Volume;Spread\r\n", 0), 0u);
    EXPECT_EQ(text.find('x'), std::string::npos); // truncated, not overwritten in place
    EXPECT_EQ(text.size() - text.rfind("\r\n"), 2u);

    // An opener that does not share writing keeps the export from creating its output.
    OtherOpener holder(csv, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(holder.opened()) << holder.error();
    exported = 77;
    EXPECT_EQ(QTB2CSV(utf16(path).c_str(), utf16(csv).c_str(), u";", u",", 0, 1, 0, 0, &exported),
              QTB_ERROR_FILE_ACCESS);
    EXPECT_EQ(readFile(csv), text);
}

// The file is named by its volume and file index, so no spelling of its path gets past the check.
TEST(file_sharing, csv_output_that_is_the_history_file_itself_is_refused)
{
    const std::string path = tempPath("source.qtb");
    writeHistory(path, 40);
    const std::string bytes = readFile(path);
    const std::string hardLink = tempPath("hard-link.csv");
    ::DeleteFileA(hardLink.c_str()); // from an earlier run
    ASSERT_TRUE(::CreateHardLinkA(hardLink.c_str(), path.c_str(), nullptr)) << ::GetLastError();
    std::string otherSpelling = path;
    std::replace(otherSpelling.begin(), otherSpelling.end(), '/', '\\');
    otherSpelling.insert(otherSpelling.rfind('\\'), "\\.");
    for (const std::string& csv : {path, otherSpelling, hardLink}) {
        uint32_t exported = 77;
        EXPECT_EQ(QTB2CSV(utf16(path).c_str(), utf16(csv).c_str(), u";", u",", 0, 1, 0, 0, &exported),
                  QTB_ERROR_FILE_ACCESS)
            << csv;
        EXPECT_EQ(exported, 0u);
        uint32_t handle = 0;
        ASSERT_EQ(QTBOpenFile(utf16(path).c_str(), &handle), 0u);
        EXPECT_EQ(QTBExportCSV(handle, utf16(csv).c_str(), u";", u",", 0, 1, 0, 0, &exported),
                  QTB_ERROR_FILE_ACCESS)
            << csv;
        uint32_t loaded = 0;
        EXPECT_EQ(QTBLoadHistory(handle, 1, 0, 0, &loaded), 0u);
        EXPECT_EQ(QTBExportHistoryCSV(handle, utf16(csv).c_str(), u";", u",", 0, 0, 0, &exported),
                  QTB_ERROR_FILE_ACCESS)
            << csv;
        EXPECT_EQ(QTBCloseFile(handle), 0u);
        ASSERT_EQ(readFile(path), bytes) << csv;
    }
}

TEST(file_sharing, threads_reading_a_bar_never_see_half_of_a_commit_beside_them)
{
    const std::string path = tempPath("rewritten.qtb");
    mkhistory::Options options;
    options.precision = 17; // the CSV lines show nearly every bit of a price
    RewrittenBars bars;
    bars.history = writeHistory(path, 400, options);
    const uint32_t barIndex = barAcrossPage(bars.history, 3); // past the header's precision
    bars.barIndices = {barIndex};
    ASSERT_NO_FATAL_FAILURE(prepareRewrittenBars(path, bars));

    BarWriters writers(path, bars.barIndices, bars.sets);
    std::atomic<int> seen[3] = {}; // by set; 2: neither, a torn bar
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&, r] {
            const std::string csv = tempPath("read" + std::to_string(r) + ".csv");
            for (int round = 0; round < 200; ++round) {
                const std::string line = csvLineOfBar(path, csv, barIndex);
                ++seen[line == bars.lines[0] ? 0 : line == bars.lines[1] ? 1 : 2];
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    writers.finish();
    EXPECT_EQ(seen[2], 0);
    EXPECT_GT(seen[0] + seen[1], 0);
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), bars.history.bytes.size());
    const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(bars.history.positions[barIndex]);
    const std::vector<uint8_t> body(at, at + 38);
    EXPECT_TRUE(body == mkhistory::body(bars.sets[0]) || body == mkhistory::body(bars.sets[1]));
}

// ---- Locks of other users ----------------------------------------------------------------------
//
// Windows locks belong to the handle, so a second handle of this process stands for another
// program: Wine keeps its locks from the library's as it keeps those of two processes apart.

// Far more than a call may wait for locks held elsewhere: a call still running then waits for good.
constexpr auto hangBound = std::chrono::seconds(20);
// Well within the budget of about 2 s that a call waits for locks: a call that fails sooner did
// not wait.
constexpr auto mostOfTheBudget = std::chrono::milliseconds(1500);

std::string bytesOf(const mkhistory::History& history)
{
    return std::string(history.bytes.begin(), history.bytes.end());
}

// Whether the file at path holds exactly expected; else where it first differs.
::testing::AssertionResult fileHolds(const std::string& path, const std::string& expected)
{
    const std::string actual = readFile(path);
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure()
           << "the file holds " << actual.size() << " bytes, not " << expected.size()
           << ", first differing at offset " << (differ.first - actual.begin());
}

// The history's bytes with bar i's body replaced by that of rates.
void putBody(std::string& bytes, const mkhistory::History& history, uint32_t i, const QTBRates& rates)
{
    const std::vector<uint8_t> body = mkhistory::body(rates);
    std::copy(body.begin(), body.end(), bytes.begin() + static_cast<std::ptrdiff_t>(history.positions[i]));
}

using CodeAndCount = std::pair<uint32_t, uint32_t>;

TEST(file_locks, a_load_over_a_bar_that_another_handle_keeps_write_locked_waits_then_fails_with_10006)
{
    // Another program writes bar 1200 under an exclusive lock over its record: a load that must read
    // it waits for about the budget and fails with QTB_ERROR_READ; a load that begins while the lock
    // is held and sees it go reads every bar.
    const std::string path = tempPath("history.qtb");
    const mkhistory::History history = writeHistory(path, 2000);
    const uint32_t handle = openOrFail(path);
    OtherOpener writer(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    const uint64_t start = history.positions[1200] - 4, length = 4 + mkhistory::bodySize;
    ASSERT_TRUE(writer.lock(true, start, length)) << writer.lockError();
    const auto load = [handle] {
        return std::async(std::launch::async, [handle] {
            uint32_t count = 0;
            const uint32_t code = QTBLoadHistory(handle, 1, 0, 0, &count);
            return CodeAndCount(code, count);
        });
    };

    const auto began = std::chrono::steady_clock::now();
    auto held = load();
    if (held.wait_for(hangBound) != std::future_status::ready) {
        ADD_FAILURE() << "the load still waits for the lock";
        writer.unlock(start, length); // ends a load that waits for good
    }
    EXPECT_EQ(held.get(), CodeAndCount(QTB_ERROR_READ, 0));
    EXPECT_GE(std::chrono::steady_clock::now() - began, mostOfTheBudget);

    auto freed = load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(writer.unlock(start, length));
    EXPECT_EQ(freed.get(), CodeAndCount(0, 2000));
    QTBRates bar{};
    ASSERT_EQ(QTBGetRates(handle, 1200, &bar), 0u);
    expectSameBar(bar, history.bars[1200]);
    EXPECT_EQ(QTBCloseFile(handle), 0u);
    EXPECT_TRUE(fileHolds(path, bytesOf(history)));
}

TEST(file_locks,
     a_commit_stops_at_a_run_whose_bar_another_handle_keeps_read_locked_and_writes_nothing_after_it)
{
    // Bars 5, 2000 and 3900 lie in three runs of writes; another program reads bar 2000 under a
    // shared lock. The commit writes bar 5, waits for about the budget for bar 2000, then ends with
    // QTB_ERROR_INVALID_TRANSACTION_OPERATION, written 1, and writes neither bar 2000 nor bar 3900.
    // Queued again once the lock is gone, it writes all three.
    const std::string path = tempPath("history.qtb");
    const mkhistory::History history = writeHistory(path, 4000);
    const uint32_t bars[] = {5, 2000, 3900};
    ASSERT_GT(history.positions[2000] - history.positions[5], 64u * 1024);
    ASSERT_GT(history.positions[3900] - history.positions[2000], 64u * 1024);
    std::vector<QTBRates> changed;
    for (const uint32_t i : bars) {
        changed.push_back(history.bars[i]);
        changed.back().close += 0.5;
        changed.back().high = std::max(changed.back().high, changed.back().close);
    }
    const uint32_t handle = openOrFail(path);
    const auto commit = [&](uint32_t& written) {
        EXPECT_EQ(QTBBeginTransaction(handle), 0u);
        for (std::size_t b = 0; b < std::size(bars); ++b)
            EXPECT_EQ(QTBUpdateRates(handle, bars[b], changed[b]), 0u);
        return std::async(std::launch::async,
                          [handle, &written] { return QTBCommitTransaction(handle, &written); });
    };
    OtherOpener reader(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    const uint64_t start = history.positions[2000], length = mkhistory::bodySize;
    ASSERT_TRUE(reader.lock(false, start, length)) << reader.lockError();

    uint32_t written = 77;
    const auto began = std::chrono::steady_clock::now();
    std::future<uint32_t> held = commit(written);
    if (held.wait_for(hangBound) != std::future_status::ready) {
        ADD_FAILURE() << "the commit still waits for the lock";
        reader.unlock(start, length); // ends a commit that waits for good
    }
    EXPECT_EQ(held.get(), QTB_ERROR_INVALID_TRANSACTION_OPERATION);
    EXPECT_GE(std::chrono::steady_clock::now() - began, mostOfTheBudget);
    EXPECT_EQ(written, 1u);
    std::string expected = bytesOf(history);
    putBody(expected, history, bars[0], changed[0]);
    EXPECT_TRUE(fileHolds(path, expected));

    ASSERT_TRUE(reader.unlock(start, length));
    EXPECT_EQ(commit(written).get(), 0u);
    EXPECT_EQ(written, 3u);
    for (std::size_t b = 0; b < std::size(bars); ++b)
        putBody(expected, history, bars[b], changed[b]);
    EXPECT_TRUE(fileHolds(path, expected));
    EXPECT_EQ(QTBCloseFile(handle), 0u);
}

TEST(file_locks, an_export_keeps_its_output_locked_whole_until_it_is_closed)
{
    // Another program holds bar 2500 of the source under an exclusive lock, so the export waits
    // while it writes. Meanwhile another handle (as another export of the library would) cannot
    // lock any byte of the output; once the source's lock is gone the export ends, whole, and lets
    // go of the output.
    const std::string path = tempPath("history.qtb");
    const mkhistory::History history = writeHistory(path, 3000);
    OtherOpener writer(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    const uint64_t start = history.positions[2500], length = mkhistory::bodySize;
    ASSERT_TRUE(writer.lock(true, start, length)) << writer.lockError();
    const std::string csv = tempPath("out.csv");
    uint32_t exported = 77;
    std::future<uint32_t> convert = std::async(std::launch::async, [&] {
        return QTB2CSV(utf16(path).c_str(), utf16(csv).c_str(), u";", u".", 0, 1, 0, 0, &exported);
    });

    // A probe that finds the output and a byte of it it cannot lock: the export holds it.
    DWORD probeError = 0;
    while (probeError != ERROR_LOCK_VIOLATION &&
           convert.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
        OtherOpener probe(csv, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (probe.opened() && probe.lock(false, 1000, 1))
            probe.unlock(1000, 1);
        probeError = probe.opened() ? probe.lockError() : 0;
    }
    EXPECT_EQ(probeError, static_cast<DWORD>(ERROR_LOCK_VIOLATION))
        << "the output was not held while written";
    ASSERT_TRUE(writer.unlock(start, length));
    ASSERT_EQ(convert.get(), 0u);
    EXPECT_EQ(exported, 3000u);

    {
        OtherOpener probe(csv, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        EXPECT_TRUE(probe.lock(true, 0, UINT64_MAX)) << probe.lockError();
    }
    const std::string text = readFile(csv);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3001); // the header and every bar
    EXPECT_EQ(text.size() - text.rfind("\r\n"), 2u);
}

// ---- CSV text --------------------------------------------------------------------------------

// The DLL writes the same bytes as the Linux library: binary output (no CR added before LF), and
// the same number texts although the C runtime is another.
TEST(csv_output, example_bar_gives_the_same_lines_as_on_linux)
{
    QTBRates bar{};
    bar.time = 1540995900; // 2018-10-31 14:25:00 UTC
    bar.open = 1.12345;
    bar.high = 1.1239;
    bar.low = 1.12;
    bar.close = 1.12301;
    bar.volume = 57;
    bar.spread = 3;
    QTBRates large = bar;
    large.time += 60;
    large.open = 1234567;
    large.high = 1234567;
    large.low = 0.00001;
    large.close = -0.0;

    struct Case {
        uint32_t precision;
        std::u16string separator;
        std::u16string decimalMark;
        std::string lines;
    };
    const Case cases[] = {
        {5, u";", u",",
         "2018.10.31 14:25;1,12345;1,12390;1,12000;1,12301;57;3\r\n"
         "2018.10.31 14:26;1234567,00000;1234567,00000;0,00001;-0,00000;57;3\r\n"},
        {2, u",", u".",
         "2018.10.31 14:25,1.12,1.12,1.12,1.12,57,3\r\n"
         "2018.10.31 14:26,1234567.00,1234567.00,0.00,-0.00,57,3\r\n"},
        {0, u";", u",",
         "2018.10.31 14:25;1,12345;1,1239;1,12;1,12301;57;3\r\n"
         "2018.10.31 14:26;1,23457e+06;1,23457e+06;1e-05;-0;57;3\r\n"},
        {1, u", ", u".",
         "2018.10.31 14:25, 1.1, 1.1, 1.1, 1.1, 57, 3\r\n"
         "2018.10.31 14:26, 1234567.0, 1234567.0, 0.0, -0.0, 57, 3\r\n"},
    };
    for (const Case& c : cases) {
        const std::string path = tempPath("example" + std::to_string(c.precision) + ".qtb");
        std::vector<uint8_t> bytes = mkhistory::header("EURUSD", c.precision);
        const std::vector<uint8_t> separator(std::begin(mkhistory::standardSeparator),
                                             std::end(mkhistory::standardSeparator));
        mkhistory::appendBar(bytes, separator, bar);
        mkhistory::appendBar(bytes, separator, large);
        mkhistory::writeFile(path, bytes);
        const std::string csv = tempPath("example" + std::to_string(c.precision) + ".csv");
        uint32_t exported = 0;
        ASSERT_EQ(QTB2CSV(utf16(path).c_str(), utf16(csv).c_str(), c.separator.c_str(), c.decimalMark.c_str(),
                          0, 1, 0, 0, &exported),
                  0u);
        EXPECT_EQ(exported, 2u);
        const std::string s(c.separator.begin(), c.separator.end());
        EXPECT_EQ(readFile(csv), "Time" + s + "Open" + s + "High" + s + "Low" + s + "Close" + s + "Volume" +
                                     s + "Spread\r\n" + c.lines)
            << "precision " << c.precision;
    }
}

// ---- User locale --------------------------------------------------------------------------

// Under the default user locales of this table, a CSV export without separator and decimal mark
// takes both from the Windows locale. QTB_EXPECT_LOCALE names the locale a run was started under.
TEST(user_locale, csv_export_takes_separator_and_decimal_mark_from_the_user_locale)
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    ASSERT_GT(::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
    const std::string locale(name, name + std::wcslen(name));
    if (const char* expected = std::getenv("QTB_EXPECT_LOCALE")) {
        ASSERT_EQ(locale, expected) << "Wine did not take the locale from LC_ALL";
    }
    const std::map<std::string, std::pair<std::string, std::string>> settings = {
        {"en-US", {",", "."}},
        {"de-DE", {";", ","}},
    };
    const auto found = settings.find(locale);
    if (found == settings.end()) {
        GTEST_SKIP() << "no expectation for the user locale " << locale;
    }
    const auto& [separator, decimalMark] = found->second;

    const std::string path = tempPath("locale.qtb");
    mkhistory::Options options;
    options.precision = 5;
    const auto history = writeHistory(path, 2, options);
    const uint32_t handle = openOrFail(path);
    uint32_t loaded = 0;
    ASSERT_EQ(QTBLoadHistory(handle, 1, 0, 0, &loaded), 0u);
    const std::string csv = tempPath("locale.csv");
    uint32_t exported = 0;
    ASSERT_EQ(QTBExportHistoryCSV(handle, utf16(csv).c_str(), nullptr, u"", 0, 0, 1, &exported), 0u);
    EXPECT_EQ(exported, 1u);
    EXPECT_EQ(QTBCloseFile(handle), 0u);

    const auto price = [&](double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.5f", value);
        std::string result;
        for (const char c : std::string(text)) {
            result += c == '.' ? decimalMark : std::string(1, c);
        }
        return result;
    };
    const QTBRates& bar = history.bars[0];
    const std::chrono::sys_seconds time{std::chrono::seconds(bar.time)};
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(time)};
    const std::chrono::hh_mm_ss clock{time - std::chrono::floor<std::chrono::days>(time)};
    char date[32];
    std::snprintf(date, sizeof date, "%04d.%02u.%02u %02d:%02d", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()));
    const std::string s = separator;
    EXPECT_EQ(readFile(csv), "Time" + s + "Open" + s + "High" + s + "Low" + s + "Close" + s + "Volume" + s +
                                 "Spread\r\n" + date + s + price(bar.open) + s + price(bar.high) + s +
                                 price(bar.low) + s + price(bar.close) + s + std::to_string(bar.volume) + s +
                                 std::to_string(bar.spread) + "\r\n");
}
