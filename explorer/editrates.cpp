// Editing one listed bar and writing it back into the history file.
#include "editor.h"
#include "explorer.h"
#include "libraryerror.h"
#include "texts.h"

#include <cstring>

namespace explorer {

namespace {

// What the file holds at a row's place, compared with the row's bar.
enum class BarCheck { same, changed, failed };

// Reads bar barIndex at period 1, under the options in force on the handle (those the commit
// counts bars under), and compares every field with rates as the file holds it: the time, the
// prices' bit patterns (every digit, the sign of zero), volume and spread. A failed call is shown.
BarCheck checkFileBar(uint32_t handle, uint32_t barIndex, const QTBRates& rates)
{
    uint32_t loaded = 0;
    if (const uint32_t code = QTBLoadHistory(handle, 1, barIndex, 1, &loaded); code != 0) {
        showLibraryError(code);
        return BarCheck::failed;
    }
    if (loaded == 0)
        return BarCheck::changed; // the file holds fewer bars now
    QTBRates held{};
    const uint32_t code = QTBGetRates(handle, 0, &held);
    QTBUnloadHistory(handle);
    if (code != 0) {
        showError(TextId::ratesInaccessible);
        return BarCheck::failed;
    }
    return std::memcmp(&held, &rates, sizeof held) == 0 ? BarCheck::same : BarCheck::changed;
}

} // namespace

void Explorer::onListDoubleClick()
{
    if (listView1->selectedCount() != 1)
        return;
    // A row's bar index counts bars at the loaded period; the library updates one-minute bars.
    if (loadedPeriod_ != 1)
        return;

    const int index = listView1->selectedRow();
    HistoryRow& row = historyRows_->row(index);
    const QTBRates* previous = index > 0 ? &historyRows_->row(index - 1).tag.rates : nullptr;

    // The editor works on a copy: the row keeps the bar the file holds until the library reports
    // the new one written, so a failed write leaves nothing in it that the file does not hold.
    QTBRates edited = row.tag.rates;
    Editor editor(edited, previous, priceFormat_);
    editor.setOwner(this);
    if (editor.showDialog() != forms::DialogResult::OK)
        return;

    // The edit is meant for the file the rows were read from, under the path the user sees.
    if (!openedFileAtItsPath())
        return;
    // The row's bar index counts bars under the options its list was read with; the commit counts
    // under those in force on the handle, which a history export may have changed since. Applying
    // them also rewinds the library's reading to the start of the bars for the check below.
    if (const uint32_t code = QTBSetParsingOptions(handle_, listOptions_); code != 0) {
        showLibraryError(code);
        return;
    }
    handleOptions_ = listOptions_;

    // Only the bar the row shows may be overwritten: after another writer has moved bars, or
    // changed this one, the same index names something else and the write would destroy it (or
    // undo that writer's edit). The library has no compare-and-write, so the check is made just
    // before the transaction; a writer between the two is not seen.
    switch (checkFileBar(handle_, row.tag.barIndex, row.tag.rates)) {
    case BarCheck::same:
        break;
    case BarCheck::changed:
        showError(TextId::historyChanged);
        return;
    case BarCheck::failed:
        return;
    }

    if (const uint32_t code = QTBBeginTransaction(handle_); code != 0) {
        showLibraryError(code);
        return;
    }
    if (const uint32_t code = QTBUpdateRates(handle_, row.tag.barIndex, edited); code != 0) {
        // The library keeps a transaction open until it is committed; with nothing queued the
        // commit writes nothing, and the next edit can begin its own.
        uint32_t none = 0;
        QTBCommitTransaction(handle_, &none);
        showLibraryError(code);
        return;
    }
    uint32_t written = 0;
    const uint32_t code = QTBCommitTransaction(handle_, &written);
    // The row follows the file: it takes the new bar exactly when the library wrote it.
    if (written == 1) {
        row.tag.rates = edited;
        historyRows_->rowChanged(index);
    }
    if (code != 0)
        showLibraryError(code);
    else if (written != 1)
        showError(TextId::updateFailed);
}

} // namespace explorer
