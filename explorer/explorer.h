// Explorer: the program's main window. It works on one history file at a time through the
// library: the "History File" group (path, symbol, size, Open, Close, Export of the filtered
// history) and the "Rates" group (the list of bars, period and row count, Reload, Export of the
// list), Exit and About.
//
// Its controls and fields are its own: the window's operations (open, close, reload, load, edit,
// export) work on them, and others read its state through the accessors. Tests work it as a user
// does, through its controls found by their names and the forms driver.
#ifndef EXPLORER_EXPLORER_H
#define EXPLORER_EXPLORER_H

#include "controls.h"
#include "filedialog.h"
#include "filestream.h"
#include "form.h"
#include "listview.h"
#include "qtb.h"
#include "ratesreader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace explorer {

class Filter;

// The tag of a list row: a complete copy of the bar as the file holds it (as the library
// delivered it, or as an edit wrote it there) and the bar's number among the bars delivered at
// the loaded period.
struct HistoryListViewItemTag {
    QTBRates rates;
    uint32_t barIndex;
};

// One row of the rates list, kept compactly: its tag, whose bar the cells show. The cells' texts
// are made when the row is on screen.
struct HistoryRow {
    HistoryListViewItemTag tag;
};

using HistoryRows = forms::RowList<HistoryRow>;

// Columns of the rates list, in the order they were added.
enum HistoryColumn {
    columnNumber,
    columnTime,
    columnOpen,
    columnHigh,
    columnLow,
    columnClose,
    columnVolume,
    columnSpread
};

class Explorer : public forms::Form {
public:
    Explorer();
    ~Explorer() override; // closes the open history file, if any

    // What the window holds, for those who look on (tests, chiefly); only the window's own
    // operations change it.
    bool fileOpen() const { return fileOpen_; }
    uint32_t fileHandle() const { return handle_; }
    uint32_t precision() const { return precision_; }
    const std::string& priceFormat() const { return priceFormat_; }
    uint32_t loadedPeriod() const { return loadedPeriod_; }
    const std::string& decimalMark() const { return decimalMark_; }
    const Filter* loadFilter() const { return loadFilter_; }
    const Filter* exportFilter() const { return exportFilter_; }
    const HistoryRows& historyRows() const { return *historyRows_; }

private:
    void initializeComponent();

    // Handlers of the controls' events.
    void onOpenClick();
    void onCloseClick();
    void onReloadClick();
    void onExportListClick();
    void onExportHistoryClick();
    void onExitClick();
    void onAboutClick();
    void onListDoubleClick();

    // Shows loadFilter and, when it is accepted (and a list that holds rows may be cleared),
    // lists the bars it selects; then updates the period and row-count labels and the list's
    // Export button.
    void loadRatesList();
    // Applies filter's parsing options to the open file, if it overrides them (else those the
    // handle has, again), which rewinds the library's reading to the first bar, and hands every
    // bar that filter selects to callback (see RatesReader): the bars a fresh read of the file
    // gives. Shows its own failures and returns normally; an exception of callback passes
    // through, after the library's cache is released.
    void readRates(const Filter& filter, const RatesCallback& callback);
    // Appends the list row of a bar.
    void addRatesRow(const QTBRates* rates, uint32_t barIndex);
    // False, after the message that says so, when the path the file was opened by names another
    // file now, or none: the library still holds the file it opened, which is no longer the one
    // the user sees under that path. True when the program does not know which file the library
    // holds.
    bool openedFileAtItsPath() const;

    // The seven cell texts of a bar (Time, Open, High, Low, Close, Volume, Spread), made with the
    // open file's precision and the display decimal mark.
    QString cellText(const QTBRates& rates, int column) const;

    // The chosen CSV file of an export, opened empty; raises fileInaccessible for the open
    // history file.
    FileStream openOutput() const;

    // Controls, in the order they are created. Tests find them by these names.
    forms::GroupBox* groupBox1 = nullptr; // "History File"
    forms::TextBox* textBox1 = nullptr;   // path of the open file
    forms::Button* button1 = nullptr;     // Open
    forms::Button* button2 = nullptr;     // Close
    forms::Label* label1 = nullptr;       // symbol line
    forms::Label* label2 = nullptr;       // file size line
    forms::Button* button5 = nullptr;     // Export of the filtered history
    forms::GroupBox* groupBox2 = nullptr; // "Rates"
    forms::Button* button3 = nullptr;     // Reload
    forms::Button* button4 = nullptr;     // Export of the listed rows
    forms::ListView* listView1 = nullptr; // the list of bars
    forms::Label* label3 = nullptr;       // period line
    forms::Label* label4 = nullptr;       // row count line
    forms::Button* button8 = nullptr;     // Edit, never shown
    forms::Button* button6 = nullptr;     // Exit
    forms::Button* button7 = nullptr;     // About

    HistoryRows* historyRows_ = nullptr;  // the rows of listView1 (owned by the list)
    forms::OpenFileDialog openFileDialog; // chooses the history file
    forms::SaveFileDialog saveFileDialog; // chooses the CSV file

    uint32_t handle_ = 0;            // of the open history file, written by QTBOpenFile
    Filter* loadFilter_ = nullptr;   // filter dialog of loads, made on first use (owned by the window)
    Filter* exportFilter_ = nullptr; // filter dialog of history exports, made on first use
    std::string decimalMark_;        // display decimal mark, set by every load
    uint32_t loadedPeriod_ = 0;      // period in minutes of the listed bars, set by every load
    std::string priceFormat_;        // "%.<precision>f" or "%f", set on open
    uint32_t precision_ = 0;         // decimals of the open file's prices, set on open
    bool fileOpen_ = false;          // a history file is open through the library
    std::string historyPath_;        // the path the open file was chosen by
    // The open history file (device and inode), when the program knows which file the library
    // holds: neither export writes over it, and it must still be the one at historyPath_ when
    // the rows are listed or an edit is written.
    std::optional<FileIdentity> historyFile_;
    // The parsing options in force on the handle, and those the listed rows were read with. A
    // row's bar index counts bars under the latter, so an edit applies them again before it
    // writes (a history export may have applied others since).
    QTBParsingOptions handleOptions_{};
    QTBParsingOptions listOptions_{};
};

} // namespace explorer

#endif
