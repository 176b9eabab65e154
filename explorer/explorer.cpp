/*
 * Builds the main window and its rates list. initializeComponent creates every control with
 * placeholder texts; the constructor then gives them the text table's strings and connects the
 * buttons and the list's double click to their handlers. Several buttons start disabled. The list
 * stores no cell texts: HistoryRows asks its callback for each cell it shows, and the callback
 * numbers the row or passes the tag's bar to cellText. The destructor closes the history file only
 * when one is open.
 */
#include "explorer.h"

#include "calendar.h"
#include "csvwriter.h"
#include "handlers.h"
#include "messagebox.h"
#include "text.h"
#include "texts.h"

#include <QPushButton>

namespace explorer {

namespace {

// The window's title and the About box's text are the program's own, not from the text table.
constexpr const char* programName = "QTB Explorer";
constexpr const char* aboutText = "QTB Explorer\nv" QTB_VERSION " (2018-10-31)"; // QTB_VERSION: project()

// Formats a UTC time to the minute as year.month.day hour:minute, zero-padded, with seconds
// dropped. Example: 0 gives "1970.01.01 00:00".
QString timeText(uint32_t time)
{
    const qtb::core::UtcTime t = qtb::core::utcFromSeconds(time);
    // The year is cast to unsigned to match its %04u.
    return QString::asprintf("%04u.%02u.%02u %02u:%02u", static_cast<unsigned>(t.year), t.month, t.day,
                             t.hour, t.minute);
}

} // namespace

Explorer::Explorer()
{
    initializeComponent();
    forms::setText(this, programName);

    forms::setText(groupBox1, getString(TextId::historyFileGroup));
    forms::setText(button1, getString(TextId::openButton));
    forms::connect(button1, &QPushButton::clicked, this, &Explorer::onOpenClick);
    forms::setText(button2, getString(TextId::closeButton));
    forms::connect(button2, &QPushButton::clicked, this, &Explorer::onCloseClick);
    // Until a file is opened, each line shows the text of TextId::none inside its template.
    forms::setText(label1, getString(TextId::symbolLine, getString(TextId::none)));
    forms::setText(label2, getString(TextId::fileSizeLine, getString(TextId::none)));
    forms::setText(label3, getString(TextId::periodLine, getString(TextId::none)));
    forms::setText(label4, getString(TextId::ratesLoadedLine, getString(TextId::none)));
    forms::setText(groupBox2, getString(TextId::ratesGroup));
    forms::setText(button3, getString(TextId::reloadButton));
    forms::connect(button3, &QPushButton::clicked, this, &Explorer::onReloadClick);
    forms::setText(button4, getString(TextId::exportButton));
    forms::connect(button4, &QPushButton::clicked, this, &Explorer::onExportListClick);
    // button5 and button4 share the Export text; button5 sits in the History File group and
    // exports the filtered history, button4 the listed rows.
    forms::setText(button5, getString(TextId::exportButton));
    forms::connect(button5, &QPushButton::clicked, this, &Explorer::onExportHistoryClick);
    forms::setText(button6, getString(TextId::exitButton));
    forms::connect(button6, &QPushButton::clicked, this, &Explorer::onExitClick);
    forms::setText(button7, getString(TextId::about));
    forms::connect(button7, &QPushButton::clicked, this, &Explorer::onAboutClick);
    // Edit gets its text but no handler; editing starts from a double click on a row.
    forms::setText(button8, getString(TextId::editButton));

    listView1->addColumn("#", 50);
    listView1->addColumn(getString(TextId::timeColumn), 100);
    listView1->addColumn(getString(TextId::openColumn), 60);
    listView1->addColumn(getString(TextId::highColumn), 60);
    listView1->addColumn(getString(TextId::lowColumn), 60);
    listView1->addColumn(getString(TextId::closeColumn), 60);
    listView1->addColumn(getString(TextId::volumeColumn), 50);
    listView1->addColumn(getString(TextId::spreadColumn), 50);
    // A single click only selects; a double click edits the row.
    forms::connect(listView1, &QAbstractItemView::doubleClicked, this, &Explorer::onListDoubleClick);

    // Each filter is written as a description with the pattern in parentheses, then a bar and the
    // pattern the dialog matches.
    openFileDialog.filter = getString(TextId::historyFileType) + " (*.qtb)|*.qtb";
    openFileDialog.checkFileExists = true;
    openFileDialog.checkPathExists = true;
    openFileDialog.multiselect = false;

    // Saving adds the csv extension when none is typed and asks before creating a file or
    // overwriting one.
    saveFileDialog.filter = getString(TextId::csvFileType) + " (*.csv)|*.csv";
    saveFileDialog.defaultExt = "csv";
    saveFileDialog.createPrompt = true;
    saveFileDialog.overwritePrompt = true;
}

Explorer::~Explorer()
{
    // handle_ is only meaningful while fileOpen_ is set, so the flag alone decides whether the
    // file is closed.
    if (fileOpen_)
        QTBCloseFile(handle_);
}

void Explorer::initializeComponent()
{
    setFixedBorder(true);
    setMaximizeBox(false);
    setStartPosition(forms::StartPosition::CenterScreen);
    forms::setText(this, programName);
    setClientSize(634, 492);

    groupBox1 = forms::addControl<forms::GroupBox>(this, "groupBox1", 8, 8, 616, 104);
    forms::setText(groupBox1, placeholder(TextId::historyFileGroup));
    textBox1 = forms::addControl<forms::TextBox>(groupBox1, "textBox1", 8, 27, 592, 23);
    textBox1->setReadOnly(true);
    button1 = forms::addControl<forms::Button>(groupBox1, "button1", 528, 67, 75, 23);
    forms::setText(button1, placeholder(TextId::openButton));
    button2 = forms::addControl<forms::Button>(groupBox1, "button2", 448, 67, 75, 23);
    forms::setText(button2, placeholder(TextId::closeButton));
    // Close, both exports, Reload and Edit start disabled, and the constructor leaves them that
    // way.
    button2->setEnabled(false);
    label1 = forms::addControl<forms::Label>(groupBox1, "label1", 8, 60, 46, 13);
    label1->setAutoSize(true);
    forms::setText(label1, placeholder(TextId::symbolLine));
    label2 = forms::addControl<forms::Label>(groupBox1, "label2", 8, 76, 46, 13);
    label2->setAutoSize(true);
    forms::setText(label2, placeholder(TextId::fileSizeLine));
    button5 = forms::addControl<forms::Button>(groupBox1, "button5", 368, 67, 75, 23);
    forms::setText(button5, placeholder(TextId::exportButton));
    button5->setEnabled(false);

    groupBox2 = forms::addControl<forms::GroupBox>(this, "groupBox2", 8, 120, 616, 328);
    forms::setText(groupBox2, placeholder(TextId::ratesGroup));
    button3 = forms::addControl<forms::Button>(groupBox2, "button3", 528, 291, 75, 23);
    forms::setText(button3, placeholder(TextId::reloadButton));
    button3->setEnabled(false);
    button4 = forms::addControl<forms::Button>(groupBox2, "button4", 448, 291, 75, 23);
    forms::setText(button4, placeholder(TextId::exportButton));
    button4->setEnabled(false);
    listView1 = forms::addControl<forms::ListView>(groupBox2, "listView1", 8, 27, 592, 248);
    // The row number is made from the row's place each time it is shown, so it stays 1-based and
    // in order without being stored. Every other column comes from cellText on the tag's bar, and
    // through this it reads the window's precision_ and decimalMark_ as they are when the cell is
    // drawn.
    historyRows_ = new HistoryRows([this](const HistoryRow& row, int index, int column) {
        return column == columnNumber ? QString::number(index + 1) : cellText(row.tag.rates, column);
    });
    listView1->setRowModel(historyRows_);
    label3 = forms::addControl<forms::Label>(groupBox2, "label3", 8, 284, 46, 13);
    label3->setAutoSize(true);
    forms::setText(label3, placeholder(TextId::periodLine));
    label4 = forms::addControl<forms::Label>(groupBox2, "label4", 8, 300, 46, 13);
    label4->setAutoSize(true);
    forms::setText(label4, placeholder(TextId::ratesLoadedLine));
    button8 = forms::addControl<forms::Button>(groupBox2, "button8", 368, 291, 75, 23);
    forms::setText(button8, placeholder(TextId::editButton));
    button8->setEnabled(false);
    // Edit is both disabled and hidden; the double-click handler connected in the constructor is
    // the way into the editor.
    button8->setVisible(false);

    button6 = forms::addControl<forms::Button>(this, "button6", 320, 460, 75, 23);
    forms::setText(button6, placeholder(TextId::exitButton));
    button7 = forms::addControl<forms::Button>(this, "button7", 240, 460, 75, 23);
    forms::setText(button7, placeholder(TextId::about));
}

QString Explorer::cellText(const QTBRates& rates, int column) const
{
    switch (column) {
    // Bar time in UTC to the minute, so two bars in the same minute show the same text.
    case columnTime:
        return timeText(rates.time);
    case columnOpen:
        // The four prices use precision_ and decimalMark_ as they stand when the cell is made, so
        // rows read under one precision show the current one when they are redrawn.
        return forms::qstr(formatPrice(rates.open, precision_, decimalMark_));
    case columnHigh:
        return forms::qstr(formatPrice(rates.high, precision_, decimalMark_));
    case columnLow:
        return forms::qstr(formatPrice(rates.low, precision_, decimalMark_));
    case columnClose:
        return forms::qstr(formatPrice(rates.close, precision_, decimalMark_));
    case columnVolume:
        return QString::number(rates.volume);
    case columnSpread:
        return QString::number(rates.spread);
    // columnNumber also ends up here with an empty text, but the row callback answers it before
    // cellText is reached.
    default:
        return {};
    }
}

void Explorer::onExitClick()
{
    // Closing the window is the only exit path shown here; the destructor then releases the file.
    close();
}

void Explorer::onAboutClick()
{
    // The About box uses the program's own text, under the About caption from the text table.
    forms::msgBox(aboutText, getString(TextId::about), forms::MessageBoxButtons::OK,
                  forms::MessageBoxIcon::Information);
}

// Opening, closing and reloading a history file and listing its bars (openclose.cpp,
// readrates.cpp), editing a bar (editrates.cpp) and the two exports (export.cpp) are the window's
// further operations.

} // namespace explorer
