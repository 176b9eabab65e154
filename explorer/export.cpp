// The main window's two exports to CSV: the rows of the list as they are shown (button4), and the
// bars of the open file read through a filter dialog of the export's own (button5). Both take the
// CSV separator and the decimal mark from the regional settings at the moment of the export and
// check them before any dialog is shown, ask for the file with the window's save dialog, write
// with the program's CSV routines and end with one summary box or one error box. Neither changes
// the list, its labels, loadedPeriod or the window's decimalMark.
#include "csvwriter.h"
#include "explorer.h"
#include "filestream.h"
#include "filter.h"
#include "messagebox.h"
#include "regional.h"
#include "text.h"
#include "texts.h"

#include <cstdint>
#include <exception>
#include <string>

namespace explorer {

namespace {

// The separator and the mark that go into the file.
struct CsvSettings {
    std::string separator;
    std::string decimalMark;
};

// Reads the list separator (first) and the decimal mark from the regional settings, ";" and "."
// when they give none, and raises invalidCsvParameters when the two share a byte.
CsvSettings csvSettings()
{
    CsvSettings settings;
    settings.separator = userListSeparator();
    settings.decimalMark = userDecimalMark();
    checkCsvSeparators(settings.separator, settings.decimalMark);
    return settings;
}

void showExported(uint64_t count)
{
    forms::msgBox(withArgument(getString(TextId::exportedRatesMessage), "%d", std::to_string(count)),
                  getString(TextId::successCaption), forms::MessageBoxButtons::OK,
                  forms::MessageBoxIcon::Information);
}

// The error box of an export: the failure's message only (for the program's own failures, the
// text looked up when they happened).
void showExportError(std::exception_ptr failure)
{
    std::string message;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        message = error.what();
    } catch (...) {
        message = getString(TextId::unknownError);
    }
    forms::msgBox(message, getString(TextId::errorCaption), forms::MessageBoxButtons::OK,
                  forms::MessageBoxIcon::Error);
}

// The cell of a list row as the list shows it.
std::string shownCell(const forms::ListModel& rows, int row, HistoryColumn column)
{
    return forms::utf8(rows.cellText(row, column));
}

} // namespace

FileStream Explorer::openOutput() const
{
    // The open history file is refused whatever path names it, before anything is cut.
    return openStream(saveFileDialog.fileName, streamTruncate, historyFile_ ? &*historyFile_ : nullptr);
}

void Explorer::onExportListClick()
{
    if (!fileOpen_)
        return;
    try {
        const CsvSettings settings = csvSettings();
        if (saveFileDialog.showDialog(this) != forms::DialogResult::OK)
            return;

        uint64_t count = 0;
        {
            FileStream stream = openOutput();
            writeCsvHeader(stream, settings.separator);
            // The model's columns keep the order they were added in, whatever order the user
            // dragged the headers into; the row number is not written.
            const int rows = historyRows_->count();
            CsvRow cells;
            for (int row = 0; row < rows; ++row) {
                cells[0] = shownCell(*historyRows_, row, columnTime);
                cells[1] = shownCell(*historyRows_, row, columnOpen);
                cells[2] = shownCell(*historyRows_, row, columnHigh);
                cells[3] = shownCell(*historyRows_, row, columnLow);
                cells[4] = shownCell(*historyRows_, row, columnClose);
                cells[5] = shownCell(*historyRows_, row, columnVolume);
                cells[6] = shownCell(*historyRows_, row, columnSpread);
                writeCsvRow(stream, cells, settings.separator, decimalMark_, settings.decimalMark);
                ++count;
            }
            flushCsv(stream);
        }
        showExported(count);
    } catch (...) {
        showExportError(std::current_exception());
    }
}

void Explorer::onExportHistoryClick()
{
    if (!fileOpen_)
        return;
    if (exportFilter_ == nullptr) {
        exportFilter_ = new Filter();
        exportFilter_->setOwner(this);
    }
    try {
        // Bars of a file that its path no longer names would be taken for those of the file now
        // there: nothing is asked, nothing is read and no output is made. Asked again once the
        // dialogs are closed, as the file may be replaced while they are open.
        if (!openedFileAtItsPath())
            return;
        const CsvSettings settings = csvSettings();
        if (exportFilter_->showDialog() != forms::DialogResult::OK)
            return;
        // A cancelled save keeps the filter's settings as accepted.
        if (saveFileDialog.showDialog(this) != forms::DialogResult::OK)
            return;
        if (!openedFileAtItsPath())
            return;

        uint64_t count = 0;
        {
            FileStream stream = openOutput();
            writeCsvHeader(stream, settings.separator);
            // readRates reports the library's failures itself and ends the reading; the bars
            // written until then are the export. A writer's failure passes through it.
            readRates(*exportFilter_, [&](const QTBRates* rates, uint32_t /*barIndex*/) {
                writeCsvRates(stream, *rates, settings.separator, settings.decimalMark, precision_);
                ++count;
            });
            flushCsv(stream);
        }
        showExported(count);
    } catch (...) {
        showExportError(std::current_exception());
    }
}

} // namespace explorer
