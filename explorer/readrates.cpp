// Reading bars of the open history file into the rates list: the load with its filter dialog,
// the read as a filter dialog says (its parsing options, then the bars through RatesReader) and
// the row of one bar.
#include "explorer.h"
#include "filter.h"
#include "libraryerror.h"
#include "messagebox.h"
#include "regional.h"
#include "texts.h"

#include <cstdint>
#include <string>

namespace explorer {

namespace {

// The bars a filter dialog selects. The pickers are read only when the dates filter: a picker
// may fail to give its value.
RatesQuery ratesQuery(const Filter& filter)
{
    RatesQuery query;
    query.period = filter.period();
    query.byRange = filter.filterByRange();
    if (query.byRange) {
        query.rangeStart = filter.rangeStart();
        query.rangeCount = filter.rangeCount();
    }
    query.byDate = filter.filterByDate();
    if (query.byDate) {
        query.startDate = filter.startDate();
        query.endDate = filter.endDate();
    }
    return query;
}

} // namespace

void Explorer::loadRatesList()
{
    if (loadFilter_ == nullptr) {
        loadFilter_ = new Filter();
        loadFilter_->setOwner(this);
    }
    if (loadFilter_->showDialog() != forms::DialogResult::OK)
        return;

    const bool clear = historyRows_->size() > 0;
    if (clear && forms::msgBox(getString(TextId::clearHistoryQuestion),
                               getString(TextId::clearHistoryCaption), forms::MessageBoxButtons::YesNo,
                               forms::MessageBoxIcon::Question) != forms::DialogResult::Yes)
        return;
    // Rows read from a file that its path no longer names would be taken for those of the file
    // now there: nothing is listed, and the rows listed before stay.
    if (!openedFileAtItsPath())
        return;
    if (clear) {
        historyRows_->clear();
        forms::setText(label3, getString(TextId::periodLine, getString(TextId::none)));
        forms::setText(label4, getString(TextId::ratesLoadedLine, getString(TextId::none)));
    }

    loadedPeriod_ = loadFilter_->period();
    decimalMark_ = userDecimalMark();
    // The rows' bar indices count bars under these options (when the override is refused, no row
    // is read).
    listOptions_ = loadFilter_->overrideParsingOptions() ? loadFilter_->parsingOptions() : handleOptions_;

    {
        // The view learns of the new rows once, when the read ends, however it ends.
        struct EndUpdate {
            HistoryRows* rows;
            ~EndUpdate() { rows->endUpdate(); }
        };
        historyRows_->beginUpdate();
        const EndUpdate endUpdate{historyRows_};
        readRates(*loadFilter_,
                  [this](const QTBRates* rates, uint32_t barIndex) { addRatesRow(rates, barIndex); });
    }

    forms::setText(label3, getString(TextId::periodLine, loadFilter_->periodText()));
    forms::setText(label4, getString(TextId::ratesLoadedLine, std::to_string(historyRows_->size())));
    button4->setEnabled(historyRows_->size() > 0);
}

void Explorer::readRates(const Filter& filter, const RatesCallback& callback)
{
    const RatesQuery query = ratesQuery(filter);
    // Applying options also rewinds the library's reading to the file's first bar, so the read is
    // the one a fresh handle would make. Left where an earlier call stopped (an edit's commit, its
    // check, another read), the library would go on from there and judge the next bars against
    // the bar it read there, which an edit may have rewritten since.
    if (filter.overrideParsingOptions()) {
        if (QTBSetParsingOptions(handle_, filter.parsingOptions()) != 0) {
            showError(TextId::parsingOptionsRefused);
            return;
        }
        handleOptions_ = filter.parsingOptions();
    } else if (const uint32_t code = QTBSetParsingOptions(handle_, handleOptions_); code != 0) {
        showLibraryError(code);
        return;
    }

    const RatesReadEnd end = RatesReader(handle_).read(query, callback);
    if (end.reason == RatesReadEnd::loadFailed)
        showLibraryError(end.code);
    else if (end.reason == RatesReadEnd::ratesFailed)
        showError(TextId::ratesInaccessible);
}

void Explorer::addRatesRow(const QTBRates* rates, uint32_t barIndex)
{
    // The "#" cell is the row's position plus 1, made when the row is shown.
    historyRows_->append(HistoryRow{HistoryListViewItemTag{*rates, barIndex}});
}

} // namespace explorer
