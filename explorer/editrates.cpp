// Editing one listed bar and writing it back into the history file.
#include "editor.h"
#include "explorer.h"
#include "libraryerror.h"
#include "messagebox.h"
#include "texts.h"

namespace explorer {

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

    // The editor writes the accepted bar into the tag before any library call; the cells keep
    // showing the listed bar until the library reports it written.
    Editor editor(row.tag.rates, previous, priceFormat_);
    editor.setOwner(this);
    if (editor.showDialog() != forms::DialogResult::OK)
        return;

    // The row's bar index counts bars under the options its list was read with; the commit counts
    // under those in force on the handle, which a history export may have changed since.
    if (const uint32_t code = QTBSetParsingOptions(handle_, listOptions_); code != 0) {
        showLibraryError(code);
        return;
    }
    handleOptions_ = listOptions_;

    if (const uint32_t code = QTBBeginTransaction(handle_); code != 0) {
        showLibraryError(code);
        return;
    }
    if (const uint32_t code = QTBUpdateRates(handle_, row.tag.barIndex, row.tag.rates); code != 0) {
        // The library keeps a transaction open until it is committed; with nothing queued the
        // commit writes nothing, and the next edit can begin its own.
        uint32_t none = 0;
        QTBCommitTransaction(handle_, &none);
        showLibraryError(code);
        return;
    }
    uint32_t written = 0;
    if (const uint32_t code = QTBCommitTransaction(handle_, &written); code != 0) {
        showLibraryError(code);
        return;
    }
    if (written != 1) {
        showError(TextId::updateFailed);
        return;
    }

    row.shown = row.tag.rates;
    historyRows_->rowChanged(index);
}

} // namespace explorer
