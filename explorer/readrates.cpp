// Reading bars of the open history file into the rates list: the load with its filter dialog,
// the windowed reader and the row of one bar.
#include "explorer.h"

#include "filter.h"
#include "libraryerror.h"
#include "regional.h"
#include "strings.h"

#include "forms/messagebox.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// The library hands out at most this many bars per load, so its cache stays small.
constexpr uint32_t windowLimit = 60;

// A picker's date in seconds since 1970, held to the range of a bar's time.
uint32_t toBarTime(int64_t seconds)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, UINT32_MAX));
}

} // namespace

void Explorer::loadRatesList()
{
    if (loadFilter == nullptr) {
        loadFilter = new Filter();
        loadFilter->setOwner(this);
    }
    if (loadFilter->showDialog() != forms::DialogResult::OK)
        return;

    if (historyRows->size() > 0) {
        if (forms::msgBox(getString(TextId::clearHistoryQuestion), getString(TextId::clearHistoryCaption),
                          forms::MessageBoxButtons::YesNo, forms::MessageBoxIcon::Question)
            != forms::DialogResult::Yes)
            return;
        historyRows->clear();
        forms::setText(label3, getString(TextId::periodLine, getString(TextId::none)));
        forms::setText(label4, getString(TextId::ratesLoadedLine, getString(TextId::none)));
    }

    loadedPeriod = loadFilter->period();
    decimalMark = userDecimalMark();
    // The rows' bar indices count bars under these options (when the override is refused, no row
    // is read).
    listOptions = loadFilter->overrideParsingOptions() ? loadFilter->parsingOptions() : handleOptions;

    {
        // The view learns of the new rows once, when the read ends, however it ends.
        struct EndUpdate {
            HistoryRows* rows;
            ~EndUpdate() { rows->endUpdate(); }
        };
        historyRows->beginUpdate();
        const EndUpdate endUpdate{historyRows};
        readRates(*loadFilter, [this](const QTBRates* rates, uint32_t barIndex) { addRatesRow(rates, barIndex); });
    }

    forms::setText(label3, getString(TextId::periodLine, loadFilter->periodText()));
    forms::setText(label4, getString(TextId::ratesLoadedLine, std::to_string(historyRows->size())));
    button4->setEnabled(historyRows->size() > 0);
}

void Explorer::readRates(const Filter& filter, const RatesCallback& callback)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    QTBRates rates{0, nan, nan, nan, nan, 0, 0};
    uint32_t loadedCount = 0;
    uint32_t skip = 0;
    uint32_t total = 0; // bars the library delivered, those passed over by the date filter included
    uint32_t windowSize = windowLimit;
    uint32_t startDate = 0;
    uint32_t endDate = 0;

    const uint32_t period = filter.period();
    const bool byRange = filter.filterByRange();
    if (byRange)
        skip = filter.rangeStart();
    const bool byDate = filter.filterByDate();
    if (byDate) {
        // The pickers reach from 1752 to 9999; a bar's time only covers 1970 to 2106. Dates
        // outside that are held to its ends, not cut to their low 32 bits, which would make a
        // start before 1970 pass over every bar and an end after 2106 stop at the first.
        startDate = toBarTime(filter.startDate());
        endDate = toBarTime(filter.endDate());
    }

    // However the read ends, an exception of the callback included: when the last window held
    // bars, the library's cache is released. A read that ran to the end of the bars ends with an
    // empty window, and a failed load has set the count to 0.
    struct Release {
        uint32_t handle;
        const uint32_t& loadedCount;
        ~Release()
        {
            if (loadedCount != 0)
                QTBUnloadHistory(handle);
        }
    };
    const Release release{handle, loadedCount};

    if (filter.overrideParsingOptions()) {
        if (QTBSetParsingOptions(handle, filter.parsingOptions()) != 0) {
            showError(TextId::parsingOptionsRefused);
            return;
        }
        handleOptions = filter.parsingOptions();
    }

    for (;;) {
        if (byRange && filter.rangeCount() != 0) {
            windowSize = filter.rangeCount() - total;
            if (windowSize > windowLimit)
                windowSize = windowLimit;
            if (windowSize == 0)
                return; // the requested number of bars has been delivered
        }
        if (const uint32_t code = QTBLoadHistory(handle, period, skip, windowSize, &loadedCount); code != 0) {
            showLibraryError(code);
            return;
        }
        if (loadedCount == 0)
            return; // no more bars
        for (uint32_t i = 0; i < loadedCount; ++i) {
            if (QTBGetRates(handle, i, &rates) != 0) {
                showError(TextId::ratesInaccessible);
                return;
            }
            if (byDate) {
                if (rates.time < startDate)
                    continue;
                if (rates.time > endDate)
                    return; // no later bar is read
            }
            callback(&rates, skip + i);
        }
        total += loadedCount;
        skip += loadedCount;
    }
}

void Explorer::addRatesRow(const QTBRates* rates, uint32_t barIndex)
{
    // The "#" cell is the row's position plus 1, made when the row is shown.
    historyRows->append(HistoryRow{*rates, HistoryListViewItemTag{*rates, barIndex}});
}
