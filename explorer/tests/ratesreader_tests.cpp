// The reader of bars without a window: the windows it asks the library for, the bars it hands on
// with their bar indices, how it ends, and that the library's cache is left empty however a read
// stops, on files written by mkhistory.
#include "ratesreader.h"

#include "list_seam.h"
#include "mkhistory.h"
#include "tempfiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace explorer;

namespace {

constexpr uint32_t firstTime = 1672531200; // 2023-01-01 00:00 UTC, the first bar of mkhistory files

// The time of one-minute bar index: the query's dates are bar times.
int64_t barTime(uint32_t index)
{
    return firstTime + int64_t{index} * 60;
}

using Loads = std::vector<std::pair<uint32_t, uint32_t>>; // (skip, maxCount) of each QTBLoadHistory

struct ReadCase {
    const char* name;
    uint32_t bars = 150; // one-minute bars in the file
    RatesQuery query{};
    std::optional<uint32_t> corruptBar{}; // a bar with high below low, read with "halt" on
    int failGetRatesAt = -1;              // the QTBGetRates call that fails
    int throwAt = -1;                     // the delivered bar whose callback throws
    Loads loads{};
    uint32_t delivered = 0; // bars handed on, with the indices firstIndex, firstIndex + 1, ...
    uint32_t firstIndex = 0;
    int unloads = 0;
    RatesReadEnd::Reason end = RatesReadEnd::finished;
};

// Cases are shown by their name.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class Reader : public testing::TestWithParam<ReadCase> {
protected:
    void SetUp() override
    {
        const ReadCase& c = GetParam();
        mkhistory::Options options;
        options.count = c.bars;
        if (c.corruptBar)
            options.corrupt = {{*c.corruptBar, mkhistory::Corruption::highBelowLow}};
        path = testsupport::tempPath(std::string(c.name) + ".qtb");
        history = mkhistory::write(options, path);
        ASSERT_EQ(QTBOpenFile(std::filesystem::path(path).u16string().c_str(), &handle), 0u);
        if (c.corruptBar) {
            QTBParsingOptions options{};
            options.separator = QTB_SEPARATOR_STANDARD;
            options.haltOnCorruptedRates = 1;
            ASSERT_EQ(QTBSetParsingOptions(handle, options), 0u);
        }
        seam::reset();
        seam::calls().failGetRatesAt = c.failGetRatesAt;
    }
    void TearDown() override { QTBCloseFile(handle); }

    std::string path;
    mkhistory::History history;
    uint32_t handle = 0;
};

} // namespace

TEST_P(Reader, asks_for_windows_of_at_most_60_and_leaves_no_window_cached)
{
    const ReadCase& c = GetParam();
    std::vector<std::pair<uint32_t, QTBRates>> delivered;
    std::optional<RatesReadEnd> end;
    bool thrown = false;
    try {
        end = RatesReader(handle).read(c.query, [&](const QTBRates* rates, uint32_t barIndex) {
            delivered.emplace_back(barIndex, *rates);
            if (delivered.size() == static_cast<size_t>(c.throwAt) + 1)
                throw std::runtime_error("full");
        });
    } catch (const std::runtime_error&) {
        thrown = true;
    }

    EXPECT_EQ(seam::calls().loads, c.loads);
    EXPECT_EQ(seam::calls().unloads, c.unloads);
    EXPECT_EQ(thrown, c.throwAt >= 0) << "an exception of the callback passes through";
    if (end) {
        EXPECT_EQ(end->reason, c.end);
        EXPECT_EQ(end->code != 0, c.end != RatesReadEnd::finished);
    }
    ASSERT_EQ(delivered.size(), c.delivered);
    for (uint32_t i = 0; i < c.delivered; ++i) {
        const auto& [barIndex, rates] = delivered[i];
        ASSERT_EQ(barIndex, c.firstIndex + i);
        EXPECT_EQ(rates.time, barTime(barIndex * c.query.period)) << barIndex;
        if (c.query.period == 1) {
            EXPECT_EQ(std::memcmp(&rates, &history.bars[barIndex], sizeof rates), 0) << barIndex;
        }
    }
    // A failed load leaves the cache as the library left it; every other ending leaves it empty.
    if (c.end != RatesReadEnd::loadFailed) {
        QTBRates rates{};
        EXPECT_NE(QTBGetRates(handle, 0, &rates), 0u) << "a window stays cached";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, Reader,
    testing::Values(
        // The last window of a file ends at its last bar: the next one is empty, nothing to release.
        ReadCase{.name = "file_ending_with_a_full_window",
                 .bars = 120,
                 .loads = {{0, 60}, {60, 60}, {120, 60}},
                 .delivered = 120},
        ReadCase{.name = "range_ending_at_the_last_bar",
                 .query = {.byRange = true, .rangeStart = 90, .rangeCount = 60},
                 .loads = {{90, 60}},
                 .delivered = 60,
                 .firstIndex = 90,
                 .unloads = 1},
        ReadCase{.name = "range_running_past_the_end",
                 .query = {.byRange = true, .rangeStart = 100, .rangeCount = 80},
                 .loads = {{100, 60}, {150, 30}},
                 .delivered = 50,
                 .firstIndex = 100},
        ReadCase{.name = "end_date_before_the_first_bar_of_a_window",
                 .query = {.byDate = true, .startDate = barTime(0), .endDate = barTime(119)},
                 .loads = {{0, 60}, {60, 60}, {120, 60}},
                 .delivered = 120,
                 .unloads = 1},
        ReadCase{.name = "end_date_at_the_last_bar",
                 .query = {.byDate = true, .startDate = barTime(0), .endDate = barTime(149)},
                 .loads = {{0, 60}, {60, 60}, {120, 60}, {150, 60}},
                 .delivered = 150},
        // Bar indices count bars at the period: 400 minutes give 79 bars of 5 (the last one is
        // never finished by a later record).
        ReadCase{.name = "period_5",
                 .bars = 400,
                 .query = {.period = 5},
                 .loads = {{0, 60}, {60, 60}, {79, 60}},
                 .delivered = 79},
        ReadCase{.name = "bar_read_failing_at_the_first_bar",
                 .failGetRatesAt = 0,
                 .loads = {{0, 60}},
                 .unloads = 1,
                 .end = RatesReadEnd::ratesFailed},
        ReadCase{.name = "bar_read_failing_at_the_last_bar",
                 .failGetRatesAt = 149,
                 .loads = {{0, 60}, {60, 60}, {120, 60}},
                 .delivered = 149,
                 .unloads = 1,
                 .end = RatesReadEnd::ratesFailed},
        ReadCase{.name = "callback_throwing",
                 .throwAt = 74,
                 .loads = {{0, 60}, {60, 60}},
                 .delivered = 75,
                 .unloads = 1},
        ReadCase{.name = "callback_throwing_at_the_last_bar",
                 .throwAt = 149,
                 .loads = {{0, 60}, {60, 60}, {120, 60}},
                 .delivered = 150,
                 .unloads = 1},
        // The failed load sets the count to 0: nothing is released.
        ReadCase{.name = "load_failing_in_the_second_window",
                 .corruptBar = 70,
                 .loads = {{0, 60}, {60, 60}},
                 .delivered = 60,
                 .end = RatesReadEnd::loadFailed}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });
