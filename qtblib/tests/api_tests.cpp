// The C interface as a host sees it: the frame of every exported function, the file, history and
// update functions, library life and concurrency. Linked against libqtb.so only.
#include "api_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace apitest;

namespace {

// The bit pattern every price field of a QTBRates must hold after the library presets it. It is
// compared through bits(), so the whole pattern has to match.
constexpr uint64_t resetPriceBits = 0x7FFC000000000000;
// The pattern QTBGetRatesDouble writes to its out-value before any check can fail.
constexpr uint64_t doubleOutBits = 0x7FF4000000000000;

// Every byte is 0x5A, so a preset to zero time, volume or spread shows as a change. QTBRates{}
// would already be zero and hide it.
QTBRates garbageRates()
{
    QTBRates rates;
    std::memset(&rates, 0x5A, sizeof rates);
    return rates;
}

// The preset state of a QTBRates: time, volume and spread are 0, and all four prices hold
// resetPriceBits.
void expectResetRates(const QTBRates& rates)
{
    EXPECT_EQ(rates.time, 0u);
    EXPECT_EQ(bits(rates.open), resetPriceBits);
    EXPECT_EQ(bits(rates.high), resetPriceBits);
    EXPECT_EQ(bits(rates.low), resetPriceBits);
    EXPECT_EQ(bits(rates.close), resetPriceBits);
    EXPECT_EQ(rates.volume, 0u);
    EXPECT_EQ(rates.spread, 0u);
}

// On failure this returns an empty string, which cannot be told apart from an empty message.
// Callers that need the difference pass result, as the 10024 check does.
std::u16string message(uint32_t code, uint16_t language = 0, uint32_t* result = nullptr)
{
    std::array<char16_t, 128> buffer;
    buffer.fill(u'#');
    const uint32_t r = QTBGetErrorMessage(code, language, buffer.data());
    if (result)
        *result = r;
    return r == 0 ? std::u16string(buffer.data()) : std::u16string();
}

// Every function that takes a handle, called with h and out-values it must preset; returns the
// results, so a test can check that all of them refuse a handle the same way.
std::vector<uint32_t> callEveryHandleFunction(uint32_t h)
{
    // The values differ from every preset, though this helper only gathers the return codes.
    uint32_t u = 77;
    double d = 1.0;
    QTBRates rates = garbageRates();
    QTBParsingOptions options{};
    std::array<char16_t, 64> text{};
    // Braced-list elements are evaluated left to right, so QTBCloseFile runs first. That is why
    // callers pass only refused handles: a live h would be closed before the other calls.
    return {
        QTBCloseFile(h),
        QTBGetSymbol(h, text.data()),
        QTBGetPrecision(h, &u),
        QTBSetParsingOptions(h, options),
        QTBLoadHistory(h, 1, 0, 0, &u),
        QTBUnloadHistory(h),
        QTBGetHistoryLength(h, &u),
        QTBGetHistoryPeriod(h, &u),
        QTBGetRates(h, 0, &rates),
        QTBGetRatesDouble(h, 0, QTB_RATES_OPEN, &d),
        QTBGetRatesInteger(h, 0, QTB_RATES_TIME, &u),
        QTBBeginTransaction(h),
        QTBUpdateRates(h, 0, rates),
        QTBCommitTransaction(h, &u),
    };
}

// Loads windows of 60 at period from skip on until one comes back empty; every bar read back.
std::vector<QTBRates> readWindows(uint32_t h, uint32_t period, uint32_t skip)
{
    // Each load starts where the last one ended, because skip grows by the count just returned.
    // For example, 3000 bars at period 1 from skip 60 give 49 windows of 60, then skip 3000
    // returns 0 and ends the loop. EXPECT is used rather than ASSERT because gtest allows ASSERT
    // only in functions that return void.
    std::vector<QTBRates> bars;
    for (uint32_t count = 0;; skip += count) {
        EXPECT_EQ(QTBLoadHistory(h, period, skip, 60, &count), 0u);
        for (uint32_t i = 0; i < count; ++i) {
            QTBRates rates{};
            EXPECT_EQ(QTBGetRates(h, i, &rates), 0u);
            bars.push_back(rates);
        }
        if (count == 0)
            return bars;
    }
}

} // namespace

// Handle 0 is refused, but first every out-value is preset: integers to 0, the double to
// doubleOutBits and rates to the reset state.
TEST(api_frame, out_values_are_preset_before_the_handle_check)
{
    uint32_t u = 77;
    EXPECT_EQ(QTBGetPrecision(0, &u), QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(u, 0u);
    u = 77;
    EXPECT_EQ(QTBLoadHistory(0, 1, 0, 0, &u), QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(u, 0u);
    u = 77;
    EXPECT_EQ(QTBGetHistoryLength(0, &u), QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(u, 0u);
    u = 77;
    EXPECT_EQ(QTBGetHistoryPeriod(0, &u), QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(u, 0u);
    u = 77;
    EXPECT_EQ(QTBGetRatesInteger(0, 0, QTB_RATES_TIME, &u), QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(u, 0u);
    u = 77;
    EXPECT_EQ(QTBCommitTransaction(0, &u), QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(u, 0u);
    double d = 1.0;
    EXPECT_EQ(QTBGetRatesDouble(0, 0, QTB_RATES_OPEN, &d), QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(bits(d), doubleOutBits);
    QTBRates rates = garbageRates();
    EXPECT_EQ(QTBGetRates(0, 0, &rates), QTB_ERROR_INVALID_HANDLE);
    expectResetRates(rates);
    u = 77;
    // QTBOpenFile takes no handle, so the empty path is what fails, and the handle is still preset
    // to 0.
    EXPECT_EQ(QTBOpenFile(u"", &u), QTB_ERROR_FILE_ACCESS);
    EXPECT_EQ(u, 0u);
}

// All fourteen handle functions give the same refusal for 0 and for a handle that was just closed,
// including a second close.
TEST(api_frame, every_handle_function_refuses_zero_and_a_closed_handle)
{
    for (uint32_t result : callEveryHandleFunction(0))
        EXPECT_EQ(result, QTB_ERROR_INVALID_HANDLE);

    const std::string path = tempPath("h.qtb");
    writeHistory(path, 10);
    const uint32_t h = openOrFail(path);
    ASSERT_EQ(QTBCloseFile(h), 0u);
    for (uint32_t result : callEveryHandleFunction(h))
        EXPECT_EQ(result, QTB_ERROR_INVALID_HANDLE);
}

// 12345 was never opened. Unlike the numeric out-values, the symbol buffer gets no terminator or
// preset on failure: every unit stays '#'.
TEST(api_frame, symbol_buffer_is_untouched_by_a_failure)
{
    std::array<char16_t, 8> buffer;
    buffer.fill(u'#');
    EXPECT_EQ(QTBGetSymbol(12345, buffer.data()), QTB_ERROR_INVALID_HANDLE);
    for (char16_t unit : buffer)
        EXPECT_EQ(unit, u'#');
}

// The handle is live, so the null pointer is the only fault each call can report.
TEST(api_frame, null_out_pointers_return_1_and_touch_nothing)
{
    const std::string path = tempPath("n.qtb");
    writeHistory(path, 3);
    const uint32_t h = openOrFail(path);
    EXPECT_EQ(QTBOpenFile(utf16(path).c_str(), nullptr), QTB_ERROR_UNKNOWN);
    EXPECT_EQ(QTBGetSymbol(h, nullptr), QTB_ERROR_UNKNOWN);
    EXPECT_EQ(QTBGetPrecision(h, nullptr), QTB_ERROR_UNKNOWN);
    EXPECT_EQ(QTBLoadHistory(h, 1, 0, 0, nullptr), QTB_ERROR_UNKNOWN);
    EXPECT_EQ(QTBGetHistoryLength(h, nullptr), QTB_ERROR_UNKNOWN);
    EXPECT_EQ(QTBGetHistoryPeriod(h, nullptr), QTB_ERROR_UNKNOWN);
    EXPECT_EQ(QTBGetRates(h, 0, nullptr), QTB_ERROR_UNKNOWN);
    EXPECT_EQ(QTBGetRatesDouble(h, 0, QTB_RATES_OPEN, nullptr), QTB_ERROR_UNKNOWN);
    EXPECT_EQ(QTBGetRatesInteger(h, 0, QTB_RATES_TIME, nullptr), QTB_ERROR_UNKNOWN);
    EXPECT_EQ(QTBCommitTransaction(h, nullptr), QTB_ERROR_UNKNOWN);
    EXPECT_EQ(QTBGetErrorMessage(0, 0, nullptr), QTB_ERROR_UNKNOWN);
    // Nothing was loaded by the refused load.
    uint32_t length = 9;
    EXPECT_EQ(QTBGetHistoryLength(h, &length), QTB_ERROR_HISTORY_NOT_LOADED);
    // A null path is an empty path.
    uint32_t other = 9;
    EXPECT_EQ(QTBOpenFile(nullptr, &other), QTB_ERROR_FILE_ACCESS);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(QTBCloseFile(h), 0u);
}

// Each call below fails on a different check. If any of them kept the library's lock,
// QTBGetPrecision on the other thread would block and the 20-second wait would fail.
TEST(api_frame, lock_is_released_after_failures)
{
    const std::string path = tempPath("l.qtb");
    writeHistory(path, 5);
    const uint32_t h = openOrFail(path);
    uint32_t u = 0;
    EXPECT_EQ(QTBLoadHistory(h, 0, 0, 0, &u), QTB_ERROR_INVALID_PERIOD);
    // Nothing is loaded and index 9 is past 5 bars, yet the null pointer is reported: it is
    // checked before the index.
    EXPECT_EQ(QTBGetRates(h, 9, nullptr), QTB_ERROR_UNKNOWN);
    QTBRates rates{};
    // With no history loaded, an index fails as INVALID_INDEX rather than HISTORY_NOT_LOADED.
    EXPECT_EQ(QTBGetRates(h, 9, &rates), QTB_ERROR_INVALID_INDEX);
    EXPECT_EQ(QTBOpenFile(u"missing-folder/x.qtb", &u), QTB_ERROR_FILE_ACCESS);
    // Another thread gets the lock at once.
    auto other = std::async(std::launch::async, [&] {
        uint32_t precision = 0;
        return QTBGetPrecision(h, &precision);
    });
    // The bounded wait turns a lock that was never released into a failed assertion.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(other.get(), 0u);
    EXPECT_EQ(QTBCloseFile(h), 0u);
}

TEST(api_frame, order_of_checks)
{
    const std::string path = tempPath("o.qtb");
    writeHistory(path, 5);
    const uint32_t h = openOrFail(path);
    uint32_t u = 0;
    double d = 0;
    // Handle before period.
    EXPECT_EQ(QTBLoadHistory(0, 0, 0, 0, &u), QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(QTBLoadHistory(h, 0, 0, 0, &u), QTB_ERROR_INVALID_PERIOD);
    // Property before index.
    EXPECT_EQ(QTBGetRatesDouble(h, 99, QTB_RATES_TIME, &d), QTB_ERROR_INVALID_PROPERTY);
    EXPECT_EQ(bits(d), doubleOutBits);
    // Any value outside the enumeration is refused the same way.
    EXPECT_EQ(QTBGetRatesDouble(h, 99, static_cast<QTB_RATES_PROPERTY>(7), &d), QTB_ERROR_INVALID_PROPERTY);
    // CLOSE is a double field, so the integer getter refuses it.
    EXPECT_EQ(QTBGetRatesInteger(h, 99, QTB_RATES_CLOSE, &u), QTB_ERROR_INVALID_PROPERTY);
    // With valid properties the check reaches the index. Nothing is loaded, so 99 fails.
    EXPECT_EQ(QTBGetRatesDouble(h, 99, QTB_RATES_HIGH, &d), QTB_ERROR_INVALID_INDEX);
    EXPECT_EQ(QTBGetRatesInteger(h, 99, QTB_RATES_SPREAD, &u), QTB_ERROR_INVALID_INDEX);
    EXPECT_EQ(QTBCloseFile(h), 0u);
}

// Languages 0 and 1033 both give these English texts.
TEST(api_messages, codes_and_texts)
{
    uint32_t result = 9;
    EXPECT_EQ(message(0, 0, &result), u"Success.");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(message(1, 1033, &result), u"Unknown error.");
    EXPECT_EQ(message(QTB_ERROR_INVALID_HANDLE, 0, &result), u"Invalid file handle.");
    EXPECT_EQ(message(QTB_ERROR_INVALID_TRANSACTION_OPERATION, 0, &result),
              u"Invalid transaction operation.");
    EXPECT_EQ(message(1000, 0, &result), u"Time");
    // A code with 1048576 added gives the text of the code itself.
    EXPECT_EQ(message(1048576 + QTB_ERROR_INVALID_HANDLE, 0, &result), u"Invalid file handle.");
    EXPECT_EQ(result, 0u);
    // Code 10024 succeeds with an empty text.
    EXPECT_EQ(message(10024, 0, &result), u"");
    EXPECT_EQ(result, 0u);
    // Codes without a text return NO_MESSAGE and leave even a 4-unit buffer untouched.
    for (uint32_t missing : {2u, 16u, 9999u, 10032u}) {
        std::array<char16_t, 4> buffer;
        buffer.fill(u'#');
        EXPECT_EQ(QTBGetErrorMessage(missing, 0, buffer.data()), QTB_ERROR_NO_MESSAGE) << missing;
        for (char16_t unit : buffer)
            EXPECT_EQ(unit, u'#');
    }
}

TEST(api_files, open_reads_symbol_and_precision)
{
    const std::string path = tempPath("s.qtb");
    mkhistory::Options options;
    options.symbol = "GBPJPY.long-name";
    options.precision = 3;
    writeHistory(path, 2, options);
    const uint32_t h = openOrFail(path);
    std::array<char16_t, 64> symbol;
    symbol.fill(u'#');
    EXPECT_EQ(QTBGetSymbol(h, symbol.data()), 0u);
    EXPECT_EQ(std::u16string(symbol.data()), u"GBPJPY.long-name");
    // The symbol has 16 units, so the terminator lands at index 16. The '#' at 17 shows that
    // exactly 17 units were written.
    EXPECT_EQ(symbol[16], u'\0');
    EXPECT_EQ(symbol[17], u'#');
    uint32_t precision = 0;
    EXPECT_EQ(QTBGetPrecision(h, &precision), 0u);
    EXPECT_EQ(precision, 3u);
    EXPECT_EQ(QTBCloseFile(h), 0u);
}

TEST(api_files, failed_open_adds_nothing_and_the_next_open_works)
{
    const std::string bad = tempPath("bad.qtb");
    auto bytes = mkhistory::build({}).bytes;
    // Writing 500 over the first four bytes of a valid header makes the open refuse it.
    mkhistory::putU32(bytes, 0, 500);
    mkhistory::writeFile(bad, bytes);
    uint32_t h = 77;
    EXPECT_EQ(QTBOpenFile(utf16(bad).c_str(), &h), QTB_ERROR_INVALID_HEADER);
    EXPECT_EQ(h, 0u);
    const std::string good = tempPath("good.qtb");
    writeHistory(good, 2);
    const uint32_t opened = openOrFail(good);
    EXPECT_EQ(QTBCloseFile(opened), 0u);
}

// 0xD800 is a high surrogate with no low surrogate after it. The path cannot be converted, which
// gives UNKNOWN rather than FILE_ACCESS, and the handle is still preset.
TEST(api_files, path_with_an_unpaired_surrogate_returns_1)
{
    const char16_t path[] = {u'a', 0xD800, u'.', u'q', 0};
    uint32_t h = 77;
    EXPECT_EQ(QTBOpenFile(path, &h), QTB_ERROR_UNKNOWN);
    EXPECT_EQ(h, 0u);
}

// Each handle keeps its own window. b loaded from skip 10, so its index 0 is bar 10, and closing a
// does not disturb it.
TEST(api_files, two_opens_of_one_path_are_independent)
{
    const std::string path = tempPath("two.qtb");
    const auto history = writeHistory(path, 20);
    const uint32_t a = openOrFail(path);
    const uint32_t b = openOrFail(path);
    EXPECT_NE(a, b);
    uint32_t count = 0;
    ASSERT_EQ(QTBLoadHistory(a, 1, 0, 5, &count), 0u);
    EXPECT_EQ(count, 5u);
    ASSERT_EQ(QTBLoadHistory(b, 1, 10, 5, &count), 0u);
    EXPECT_EQ(QTBCloseFile(a), 0u);
    // A handle is refused once it is closed, even by a second close.
    EXPECT_EQ(QTBCloseFile(a), QTB_ERROR_INVALID_HANDLE);
    QTBRates rates{};
    ASSERT_EQ(QTBGetRates(b, 0, &rates), 0u);
    expectSameBar(rates, history.bars[10]);
    EXPECT_EQ(QTBCloseFile(b), 0u);
}

TEST(api_history, windows_of_60_give_the_same_bars_as_one_load)
{
    const std::string path = tempPath("w.qtb");
    mkhistory::Options options;
    options.junkBetween = 5;
    options.junkEvery = 7;
    // The bars must come back the same with mkhistory's junkBetween and junkEvery set.
    const auto history = writeHistory(path, 1000, options);
    const uint32_t h = openOrFail(path);

    uint32_t count = 0;
    ASSERT_EQ(QTBLoadHistory(h, 1, 0, 0, &count), 0u);
    ASSERT_EQ(count, history.bars.size());
    std::vector<QTBRates> whole(count);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(QTBGetRates(h, i, &whole[i]), 0u);

    // A fresh rewind through the options, then windows of 60.
    QTBParsingOptions standard{};
    standard.separator = QTB_SEPARATOR_STANDARD;
    ASSERT_EQ(QTBSetParsingOptions(h, standard), 0u);
    std::vector<QTBRates> windowed;
    // skip advances by the count of the window just read. For 1000 bars this gives 16 windows of
    // 60, then one of 40, then skip 1000 returns 0.
    for (uint32_t skip = 0;; skip += count) {
        ASSERT_EQ(QTBLoadHistory(h, 1, skip, 60, &count), 0u);
        if (count == 0)
            break;
        uint32_t length = 0;
        ASSERT_EQ(QTBGetHistoryLength(h, &length), 0u);
        // The history length is the size of the current window only, not of the file.
        ASSERT_EQ(length, count);
        for (uint32_t i = 0; i < count; ++i) {
            QTBRates rates{};
            ASSERT_EQ(QTBGetRates(h, i, &rates), 0u);
            windowed.push_back(rates);
        }
        // Unloading between windows shows that each load stands on its own, not on the window
        // before it.
        ASSERT_EQ(QTBUnloadHistory(h), 0u);
    }
    ASSERT_EQ(windowed.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i)
        expectSameBar(windowed[i], whole[i]);
    for (std::size_t i = 0; i < whole.size(); ++i)
        expectSameBar(whole[i], history.bars[i]);
    EXPECT_EQ(QTBCloseFile(h), 0u);
}

TEST(api_history, each_window_reads_the_bars_as_they_are_on_disk_when_it_is_loaded)
{
    // After a reader's first window, another handle commits bar 500 and another opener writes over
    // bar 1400 in place: both lie within the bytes that the first window could have read ahead.
    for (const uint32_t period : {1u, 5u}) {
        SCOPED_TRACE(period);
        const std::string path = tempPath("fresh" + std::to_string(period) + ".qtb");
        // 3000 bars put bars 500 and 1400 well past the first 60 read.
        const auto history = writeHistory(path, 3000);
        const uint32_t reader = openOrFail(path);
        const uint32_t editor = openOrFail(path);
        uint32_t count = 0;
        ASSERT_EQ(QTBLoadHistory(reader, period, 0, 60, &count), 0u);
        ASSERT_EQ(count, 60u);
        std::vector<QTBRates> windows(count);
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(QTBGetRates(reader, i, &windows[i]), 0u);

        QTBRates committed = history.bars[500];
        committed.close = 1.5;
        committed.volume = 200;
        ASSERT_EQ(commitBar(editor, 500, committed), "0/1");
        QTBRates plain = history.bars[1400];
        plain.high = 9.25;
        // This write bypasses the library and the editor handle: the bytes of bar 1400's body are
        // overwritten in place, as another process would do it.
        const std::vector<uint8_t> body = mkhistory::body(plain);
        {
            std::fstream other(path, std::ios::in | std::ios::out | std::ios::binary);
            other.seekp(static_cast<std::streamoff>(history.positions[1400]));
            other.write(reinterpret_cast<const char*>(body.data()),
                        static_cast<std::streamsize>(body.size()));
            ASSERT_TRUE(other.good());
        }
        // The expected image holds both edits. Checking the disk first shows that any mismatch
        // found later comes from the reader.
        std::vector<uint8_t> expected = history.bytes;
        const std::vector<uint8_t> committedBody = mkhistory::body(committed);
        std::copy(committedBody.begin(), committedBody.end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(history.positions[500]));
        std::copy(body.begin(), body.end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(history.positions[1400]));
        ASSERT_EQ(mkhistory::readFile(path), expected);

        // The same reader goes on from bar 60 at the same period, so the two edits must show in
        // later windows.
        const std::vector<QTBRates> rest = readWindows(reader, period, 60);
        windows.insert(windows.end(), rest.begin(), rest.end());
        // The bars of one load of the file as it is now.
        const uint32_t fresh = openOrFail(path);
        ASSERT_EQ(QTBLoadHistory(fresh, period, 0, 0, &count), 0u);
        ASSERT_EQ(windows.size(), count);
        for (uint32_t i = 0; i < count; ++i) {
            QTBRates rates{};
            ASSERT_EQ(QTBGetRates(fresh, i, &rates), 0u);
            expectSameBar(windows[i], rates);
        }
        // Only at period 1 does a window index equal a file bar. Longer periods combine bars: 30
        // bars at period 7 give 4.
        if (period == 1) {
            expectSameBar(windows[500], committed);
            expectSameBar(windows[1400], plain);
        }
        for (const uint32_t h : {reader, editor, fresh})
            EXPECT_EQ(QTBCloseFile(h), 0u);
    }
}

// Before any load, length, period and unload report HISTORY_NOT_LOADED. GetRates reports
// INVALID_INDEX for index 0, but still resets its out-value.
TEST(api_history, cache_state_and_field_reads)
{
    const std::string path = tempPath("c.qtb");
    const auto history = writeHistory(path, 30);
    const uint32_t h = openOrFail(path);
    uint32_t u = 77;
    EXPECT_EQ(QTBGetHistoryLength(h, &u), QTB_ERROR_HISTORY_NOT_LOADED);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(QTBGetHistoryPeriod(h, &u), QTB_ERROR_HISTORY_NOT_LOADED);
    EXPECT_EQ(QTBUnloadHistory(h), QTB_ERROR_HISTORY_NOT_LOADED);
    QTBRates rates = garbageRates();
    EXPECT_EQ(QTBGetRates(h, 0, &rates), QTB_ERROR_INVALID_INDEX);
    expectResetRates(rates);

    ASSERT_EQ(QTBLoadHistory(h, 7, 0, 0, &u), 0u); // a period no timeframe names
    // 30 / 7 = 4 bars.
    EXPECT_EQ(u, 30u / 7u);
    EXPECT_EQ(QTBGetHistoryPeriod(h, &u), 0u);
    EXPECT_EQ(u, 7u);

    // Skip 3 and count 2 hold file bars 3 and 4, so window index 1 is bar 4 and index 0 is bar 3.
    ASSERT_EQ(QTBLoadHistory(h, 1, 3, 2, &u), 0u);
    double d = 0;
    EXPECT_EQ(QTBGetRatesDouble(h, 1, QTB_RATES_HIGH, &d), 0u);
    EXPECT_EQ(bits(d), bits(history.bars[4].high));
    EXPECT_EQ(QTBGetRatesInteger(h, 0, QTB_RATES_VOLUME, &u), 0u);
    EXPECT_EQ(u, history.bars[3].volume);
    EXPECT_EQ(QTBGetRatesInteger(h, 0, QTB_RATES_TIME, &u), 0u);
    EXPECT_EQ(u, history.bars[3].time);

    ASSERT_EQ(QTBLoadHistory(h, 1, 500, 0, &u), 0u); // skip past the end
    EXPECT_EQ(u, 0u);
    // A load that skips past the end still counts as loaded: length 0 and period 1 succeed.
    EXPECT_EQ(QTBGetHistoryLength(h, &u), 0u);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(QTBGetHistoryPeriod(h, &u), 0u);
    EXPECT_EQ(u, 1u);
    EXPECT_EQ(QTBCloseFile(h), 0u);
}

TEST(api_history, parsing_options_are_checked)
{
    const std::string path = tempPath("p.qtb");
    writeHistory(path, 3);
    const uint32_t h = openOrFail(path);
    QTBParsingOptions options{};
    options.separator = 2;
    EXPECT_EQ(QTBSetParsingOptions(h, options), QTB_ERROR_INVALID_PARSING_OPTION);
    // The handle is checked before the options, so the invalid separator is not what is reported.
    EXPECT_EQ(QTBSetParsingOptions(4242, options), QTB_ERROR_INVALID_HANDLE);
    options.separator = QTB_SEPARATOR_CUSTOM;
    options.customSeparatorLength = 9;
    // A custom separator with length 9 is refused.
    EXPECT_EQ(QTBSetParsingOptions(h, options), QTB_ERROR_INVALID_PARSING_OPTION);
    // The refused options changed nothing: the standard separator still finds the three bars.
    uint32_t count = 0;
    EXPECT_EQ(QTBLoadHistory(h, 1, 0, 0, &count), 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(QTBCloseFile(h), 0u);
}

TEST(api_transactions, commit_overwrites_one_body_on_disk_and_nothing_else)
{
    const std::string path = tempPath("t.qtb");
    const auto history = writeHistory(path, 50);
    const auto before = mkhistory::readFile(path);
    const uint32_t h = openOrFail(path);
    uint32_t u = 0;
    ASSERT_EQ(QTBLoadHistory(h, 1, 0, 0, &u), 0u);

    QTBRates replacement = history.bars[7];
    replacement.open = 1.5;
    replacement.high = 2.5;
    replacement.low = 0.5;
    replacement.close = 1.25;
    replacement.volume = 300; // written as its low byte, 44
    replacement.spread = 256; // written as 0
    // Outside a transaction, both an update and a commit are refused, and the commit still presets
    // written to 0.
    EXPECT_EQ(QTBUpdateRates(h, 7, replacement), QTB_ERROR_INVALID_TRANSACTION_CALL);
    uint32_t written = 9;
    EXPECT_EQ(QTBCommitTransaction(h, &written), QTB_ERROR_INVALID_TRANSACTION_CALL);
    EXPECT_EQ(written, 0u);
    ASSERT_EQ(QTBBeginTransaction(h), 0u);
    // Transactions do not nest: a second begin on the same handle is refused.
    EXPECT_EQ(QTBBeginTransaction(h), QTB_ERROR_INVALID_TRANSACTION_CALL);
    ASSERT_EQ(QTBUpdateRates(h, 7, replacement), 0u);
    ASSERT_EQ(QTBCommitTransaction(h, &written), 0u);
    EXPECT_EQ(written, 1u);

    // The cached copy keeps its old values until the next load.
    QTBRates cached{};
    // The commit writes to disk only; bar 7 in the cache keeps its old values.
    ASSERT_EQ(QTBGetRates(h, 7, &cached), 0u);
    expectSameBar(cached, history.bars[7]);

    auto expected = before;
    QTBRates onDisk = replacement;
    onDisk.volume = 44;
    onDisk.spread = 0;
    const auto body = mkhistory::body(onDisk);
    // Only the body bytes at bar 7's position may differ from the file as it was before.
    std::copy(body.begin(), body.end(), expected.begin() + history.positions[7]);
    EXPECT_EQ(mkhistory::readFile(path), expected);

    // Reloading just bar 7 reads it from disk, with the truncated volume and spread.
    ASSERT_EQ(QTBLoadHistory(h, 1, 7, 1, &u), 0u);
    ASSERT_EQ(QTBGetRates(h, 0, &cached), 0u);
    expectSameBar(cached, onDisk);
    EXPECT_EQ(QTBCloseFile(h), 0u);
}

TEST(api_transactions, commit_past_the_last_bar_counts_what_was_written)
{
    const std::string path = tempPath("p.qtb");
    const auto history = writeHistory(path, 10);
    const uint32_t h = openOrFail(path);
    ASSERT_EQ(QTBBeginTransaction(h), 0u);
    QTBRates bar = history.bars[2];
    bar.close = 9.0;
    ASSERT_EQ(QTBUpdateRates(h, 2, bar), 0u);
    // Index 99 is past 10 bars, yet the update is accepted when queued; only the commit checks it.
    ASSERT_EQ(QTBUpdateRates(h, 99, bar), 0u);
    uint32_t written = 0;
    EXPECT_EQ(QTBCommitTransaction(h, &written), QTB_ERROR_INVALID_TRANSACTION_OPERATION);
    // written counts bar 2, which was written before the failure.
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(QTBBeginTransaction(h), 0u); // the failed commit closed the transaction
    EXPECT_EQ(QTBCloseFile(h), 0u);
}

TEST(api_transactions, the_update_queued_last_for_each_bar_wins_in_queues_of_any_order)
{
    // Against a plain model: per bar, the update queued last is written; a bar past the end is
    // not, and fails the commit with QTB_ERROR_INVALID_TRANSACTION_OPERATION after the others are
    // written and counted. The bar numbers span several digits of the commit's ordering.
    constexpr uint32_t bars = 5000;
    const std::string path = tempPath("queue.qtb");
    const auto history = writeHistory(path, bars);
    auto expected = mkhistory::readFile(path);
    const uint32_t h = openOrFail(path);

    // A fixed seed makes every run build the same queues.
    std::mt19937 random(15);
    const auto randomBars = [&](std::size_t count, uint32_t below) {
        std::vector<uint32_t> queue(count);
        for (uint32_t& barIndex : queue) {
            barIndex = random() % below;
        }
        return queue;
    };
    std::vector<uint32_t> descending, ascending, repeated;
    // i runs 0, 7, …, 4998, giving 715 bars. repeated holds each bar 1 + i % 3 times: 0 once, 7
    // twice, 14 three times.
    for (uint32_t i = 0; i < bars; i += 7) {
        descending.insert(descending.begin(), i);
        ascending.push_back(i);
        repeated.insert(repeated.end(), 1 + i % 3, i);
    }
    std::vector<uint32_t> pastTheEnd = randomBars(600, bars);
    const uint32_t largest = std::numeric_limits<uint32_t>::max();
    // Indices just past the end, further out, at bit 31 and at the largest value. Each goes to a
    // random place, taken modulo the queue's current size.
    for (const uint32_t beyond : {bars, bars + 2048, uint32_t{1} << 31, largest}) {
        pastTheEnd.insert(pastTheEnd.begin() + random() % pastTheEnd.size(), beyond);
    }
    const struct {
        const char* name;
        std::vector<uint32_t> queue;
    } cases[] = {
        {"random with duplicates", randomBars(3000, bars)},
        {"few bars many times", randomBars(2000, 9)},
        {"one bar", std::vector<uint32_t>(300, 4242)},
        {"descending", descending},
        {"strictly ascending", ascending},
        {"ascending with repeats", repeated},
        {"bars past the end among others", pastTheEnd},
    };

    // price is never reset between cases, so every update in the whole test has its own prices. An
    // update that was not the last one for its bar would show in the bytes.
    double price = 1.0;
    for (const auto& c : cases) {
        std::map<uint32_t, QTBRates> last; // the model
        ASSERT_EQ(QTBBeginTransaction(h), 0u);
        for (const uint32_t barIndex : c.queue) {
            // Indices past the end borrow the fields of bar barIndex % bars. The model keeps them
            // in last but leaves them out of expected.
            QTBRates bar = history.bars[barIndex % bars];
            price += 0.25; // every update its own prices
            bar.open = bar.close = price;
            bar.high = price + 1;
            bar.low = price - 1;
            // Volume stays below 256 because only its low byte is written.
            bar.volume = static_cast<uint32_t>(price) % 256;
            ASSERT_EQ(QTBUpdateRates(h, barIndex, bar), 0u);
            // Assigning into the map replaces the earlier update, so last holds each bar's final
            // update, in ascending order.
            last[barIndex] = bar;
        }
        uint32_t inFile = 0;
        for (const auto& [barIndex, bar] : last) {
            if (barIndex < bars) {
                const auto body = mkhistory::body(bar);
                std::copy(body.begin(), body.end(), expected.begin() + history.positions[barIndex]);
                ++inFile;
            }
        }
        uint32_t written = 0;
        // The commit succeeds only if every queued bar lies in the file; written still counts the
        // bars that do.
        EXPECT_EQ(QTBCommitTransaction(h, &written),
                  inFile == last.size() ? QTB_SUCCESS : QTB_ERROR_INVALID_TRANSACTION_OPERATION)
            << c.name;
        EXPECT_EQ(written, inFile) << c.name;
        // expected is never reset, because each case writes on top of the file the earlier cases
        // left.
        ASSERT_EQ(mkhistory::readFile(path), expected) << c.name;
    }
    EXPECT_EQ(QTBCloseFile(h), 0u);
}

TEST(api_transactions, closing_inside_a_transaction_writes_nothing)
{
    const std::string path = tempPath("c.qtb");
    const auto history = writeHistory(path, 10);
    const auto before = mkhistory::readFile(path);
    const uint32_t h = openOrFail(path);
    ASSERT_EQ(QTBBeginTransaction(h), 0u);
    QTBRates bar = history.bars[3];
    bar.close = 9.0;
    ASSERT_EQ(QTBUpdateRates(h, 3, bar), 0u);
    // Closing succeeds, and the update that was queued but never committed is dropped.
    EXPECT_EQ(QTBCloseFile(h), 0u);
    EXPECT_EQ(mkhistory::readFile(path), before);
}

TEST(api_transactions, another_handles_commit_is_seen_after_a_rewind_and_by_a_commit)
{
    const std::string path = tempPath("two.qtb");
    const auto history = writeHistory(path, 200);
    const uint32_t reader = openOrFail(path);
    const uint32_t editor = openOrFail(path);
    uint32_t count = 0;
    ASSERT_EQ(QTBLoadHistory(reader, 1, 0, 60, &count), 0u); // the reader has read ahead

    QTBRates changed = history.bars[10];
    changed.open = 8.5;
    uint32_t written = 0;
    ASSERT_EQ(QTBBeginTransaction(editor), 0u);
    ASSERT_EQ(QTBUpdateRates(editor, 10, changed), 0u);
    ASSERT_EQ(QTBCommitTransaction(editor, &written), 0u);
    ASSERT_EQ(written, 1u);

    QTBParsingOptions standard{};
    standard.separator = QTB_SEPARATOR_STANDARD;
    ASSERT_EQ(QTBSetParsingOptions(reader, standard), 0u); // a rewind reads the file anew
    ASSERT_EQ(QTBLoadHistory(reader, 1, 10, 1, &count), 0u);
    QTBRates rates{};
    ASSERT_EQ(QTBGetRates(reader, 0, &rates), 0u);
    // Unary + hands EXPECT_EQ a copy of the field rather than a reference to it.
    EXPECT_EQ(+rates.open, 8.5);

    // The reader's own commit parses the bars as they are now on disk: bar 10, moved after bar 11
    // by the editor, halts it (from bytes read before, it would have written bar 11).
    changed.time = history.bars[11].time + 600;
    ASSERT_EQ(QTBBeginTransaction(editor), 0u);
    ASSERT_EQ(QTBUpdateRates(editor, 10, changed), 0u);
    ASSERT_EQ(QTBCommitTransaction(editor, &written), 0u);
    // With haltOnCorruptedRates set, the reader's parse stops at bar 10, which the editor moved
    // after bar 11.
    standard.haltOnCorruptedRates = 1;
    ASSERT_EQ(QTBSetParsingOptions(reader, standard), 0u);
    ASSERT_EQ(QTBLoadHistory(reader, 1, 0, 5, &count), 0u); // reads ahead past bar 11 again
    QTBRates next = history.bars[11];
    ASSERT_EQ(QTBBeginTransaction(reader), 0u);
    ASSERT_EQ(QTBUpdateRates(reader, 11, next), 0u);
    // The halt fails the whole commit, and bar 11 is not written.
    EXPECT_EQ(QTBCommitTransaction(reader, &written), QTB_ERROR_CORRUPT_RATES);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(QTBCloseFile(reader), 0u);
    EXPECT_EQ(QTBCloseFile(editor), 0u);
}

TEST(api_life, terminate_closes_every_file_and_the_library_stays_usable)
{
    QTBInitialize(nullptr); // changes nothing
    const std::string path = tempPath("l.qtb");
    const auto history = writeHistory(path, 10);
    const auto before = mkhistory::readFile(path);
    int hostProxy = 0;
    QTBInitialize(&hostProxy);
    std::vector<uint32_t> handles;
    for (int i = 0; i < 3; ++i)
        handles.push_back(openOrFail(path));
    ASSERT_EQ(QTBBeginTransaction(handles[0]), 0u);
    QTBRates bar = history.bars[1];
    bar.close = 9.0;
    ASSERT_EQ(QTBUpdateRates(handles[0], 1, bar), 0u);

    // Terminate closes all three handles and drops the transaction open on handles[0]. The file
    // must stay byte for byte as it was.
    QTBTerminate();
    for (uint32_t h : handles)
        for (uint32_t result : callEveryHandleFunction(h))
            EXPECT_EQ(result, QTB_ERROR_INVALID_HANDLE);
    EXPECT_EQ(mkhistory::readFile(path), before);
    // After terminate the library still opens files and answers messages.
    const uint32_t again = openOrFail(path);
    EXPECT_EQ(QTBCloseFile(again), 0u);
    QTBTerminate(); // no file, no proxy: nothing changes
    EXPECT_EQ(message(0), u"Success.");
}

TEST(api_concurrency, error_message_answers_while_another_thread_holds_the_lock)
{
    const std::string path = tempPath("big.qtb");
    // 200000 bars make each of the 20 loads long enough to overlap the message calls.
    writeHistory(path, 200000);
    const uint32_t h = openOrFail(path);
    std::atomic<bool> loading{true};
    std::atomic<int> answeredDuringLoad{0};
    auto loader = std::async(std::launch::async, [&] {
        uint32_t total = 0;
        for (int round = 0; round < 20; ++round) {
            uint32_t count = 0;
            QTBLoadHistory(h, 1, 0, 0, &count);
            total += count;
        }
        loading = false;
        return total;
    });
    while (loading) {
        std::array<char16_t, 128> buffer{};
        EXPECT_EQ(QTBGetErrorMessage(QTB_ERROR_INVALID_HANDLE, 0, buffer.data()), 0u);
        // loading is checked again so that an answer counts only if the loader was still running
        // when the call returned.
        if (loading)
            ++answeredDuringLoad;
    }
    // 20 rounds of 200000 bars, 4000000 in all.
    EXPECT_EQ(loader.get(), 20u * 200000u);
    EXPECT_GT(answeredDuringLoad.load(), 0);
    EXPECT_EQ(QTBCloseFile(h), 0u);
}

TEST(api_concurrency, threads_open_load_and_close_their_own_files)
{
    constexpr int threads = 8;
    std::vector<std::string> paths;
    std::vector<mkhistory::History> histories;
    for (int t = 0; t < threads; ++t) {
        paths.push_back(tempPath("f" + std::to_string(t) + ".qtb"));
        mkhistory::Options options;
        // Each thread's file has its own seed, so mixing up handles between threads would show as
        // mismatches.
        options.seed = 100 + t;
        histories.push_back(writeHistory(paths.back(), 600, options));
    }
    std::vector<std::future<int>> workers;
    for (int t = 0; t < threads; ++t) {
        // Negative returns tell which call failed: −1 open, −2 load, −3 GetRates, −4 close.
        workers.push_back(std::async(std::launch::async, [&, t] {
            int mismatches = 0;
            for (int round = 0; round < 5; ++round) {
                uint32_t h = 0;
                if (QTBOpenFile(utf16(paths[t]).c_str(), &h) != 0)
                    return -1;
                uint32_t index = 0;
                // 600 bars give 10 windows of 60, then an empty one that ends the loop.
                for (uint32_t skip = 0;; skip += 60) {
                    uint32_t count = 0;
                    if (QTBLoadHistory(h, 1, skip, 60, &count) != 0)
                        return -2;
                    if (count == 0)
                        break;
                    for (uint32_t i = 0; i < count; ++i, ++index) {
                        QTBRates rates{};
                        if (QTBGetRates(h, i, &rates) != 0)
                            return -3;
                        if (rates.time != histories[t].bars[index].time ||
                            bits(rates.close) != bits(histories[t].bars[index].close))
                            ++mismatches;
                    }
                }
                // index counts every bar read; in each round it must reach 600, the size of the
                // file.
                if (index != histories[t].bars.size())
                    ++mismatches;
                if (QTBCloseFile(h) != 0)
                    return -4;
            }
            return mismatches;
        }));
    }
    for (auto& worker : workers)
        EXPECT_EQ(worker.get(), 0);
}
