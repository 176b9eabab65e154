// The main window and the program entry, headless through the forms driver.
#include "explorer.h"
#include "mkhistory.h"
#include "program.h"
#include "tempfiles.h"
#include "testing.h"
#include "text.h"
#include "texts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

using namespace explorer;
using forms::DialogResult;
using forms::testing::control;
using forms::testing::Driver;

TEST(main_window, form_settings)
{
    // The window is built but not shown; before any file is opened, its handle, filters,
    // precision, period and formats start at zero or empty.
    Explorer window;
    EXPECT_EQ(forms::text(&window), "QTB Explorer");
    EXPECT_EQ(window.size(), QSize(634, 492));
    EXPECT_TRUE(window.fixedBorder());
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.maximizeBox());
    EXPECT_EQ(window.startPosition(), forms::StartPosition::CenterScreen);
    EXPECT_EQ(window.fileHandle(), 0u);
    EXPECT_FALSE(window.fileOpen());
    EXPECT_EQ(window.loadFilter(), nullptr);
    EXPECT_EQ(window.exportFilter(), nullptr);
    EXPECT_EQ(window.precision(), 0u);
    EXPECT_EQ(window.loadedPeriod(), 0u);
    EXPECT_EQ(window.decimalMark(), "");
    EXPECT_EQ(window.priceFormat(), "");
}

TEST(main_window, controls_with_kind_parent_bounds_text_and_state)
{
    Explorer window;
    // The window is shown so that isVisible reflects each control's own visibility; button8 is the
    // only control expected to be hidden.
    window.showWindow();
    // Bounds are in the parent's coordinates. For labels that size themselves to their text, only
    // the top-left corner is checked.
    const struct {
        const char* name;
        const char* kind;
        const char* parent;
        QRect bounds;
        std::string text;
        bool enabled;
        bool visible;
        bool sizedToText;
    } controls[] = {
        {"groupBox1", "QGroupBox", "", {8, 8, 616, 104}, "History File", true, true, false},
        {"textBox1", "QLineEdit", "groupBox1", {8, 27, 592, 23}, "", true, true, false},
        {"button1", "QPushButton", "groupBox1", {528, 67, 75, 23}, "Open", true, true, false},
        {"button2", "QPushButton", "groupBox1", {448, 67, 75, 23}, "Close", false, true, false},
        {"label1", "QLabel", "groupBox1", {8, 60, 46, 13}, "Symbol: None.", true, true, true},
        {"label2", "QLabel", "groupBox1", {8, 76, 46, 13}, "File Size: None.", true, true, true},
        {"button5", "QPushButton", "groupBox1", {368, 67, 75, 23}, "Export", false, true, false},
        {"groupBox2", "QGroupBox", "", {8, 120, 616, 328}, "Rates", true, true, false},
        {"button3", "QPushButton", "groupBox2", {528, 291, 75, 23}, "Reload", false, true, false},
        {"button4", "QPushButton", "groupBox2", {448, 291, 75, 23}, "Export", false, true, false},
        {"listView1", "QTreeView", "groupBox2", {8, 27, 592, 248}, "", true, true, false},
        {"label3", "QLabel", "groupBox2", {8, 284, 46, 13}, "Period: None.", true, true, true},
        {"label4", "QLabel", "groupBox2", {8, 300, 46, 13}, "Rates Loaded: None.", true, true, true},
        {"button8", "QPushButton", "groupBox2", {368, 291, 75, 23}, "Edit", false, false, false},
        {"button6", "QPushButton", "", {320, 460, 75, 23}, "Exit", true, true, false},
        {"button7", "QPushButton", "", {240, 460, 75, 23}, "About", true, true, false},
    };
    // The control of the previous row, used to check that siblings sit in their parent's child
    // list in table order.
    QWidget* previous = nullptr;
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        auto* control = window.findChild<QWidget*>(c.name);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->inherits(c.kind));
        const std::string parent = std::string(c.parent).empty() ? "" : c.parent;
        // An empty parent name stands for the window itself; any other parent is matched by its
        // object name.
        EXPECT_EQ(control->parentWidget() == &window ? ""
                                                     : control->parentWidget()->objectName().toStdString(),
                  parent);
        EXPECT_EQ(forms::text(control), c.text);
        EXPECT_EQ(control->isEnabled(), c.enabled);
        EXPECT_EQ(control->isVisible(), c.visible);
        if (c.sizedToText) {
            // A label that sizes itself keeps its place and shows its whole text.
            EXPECT_EQ(control->pos(), c.bounds.topLeft());
            const QFontMetrics metrics(control->font());
            // The label's size follows its text, not the table's 46 by 13, so it must at least fit
            // the text in the label's own font.
            EXPECT_GE(control->width(), metrics.horizontalAdvance(forms::qstr(c.text)));
            EXPECT_GE(control->height(), metrics.height());
        } else {
            EXPECT_EQ(control->geometry(), c.bounds);
        }
        // Created in the order of the table.
        if (previous != nullptr && previous->parentWidget() == control->parentWidget()) {
            // Only rows in a row that share a parent are compared; when the parent changes, the
            // chain starts again at the new control.
            const auto siblings = control->parentWidget()->children();
            EXPECT_LT(siblings.indexOf(previous), siblings.indexOf(control));
        }
        previous = control;
    }
    // The path box only shows the opened file and cannot be edited.
    EXPECT_TRUE(control<QLineEdit>(window, "textBox1")->isReadOnly());
    window.close();
}

TEST(main_window, list_has_eight_columns_and_the_list_settings)
{
    Explorer window;
    const forms::ListView* list = control<forms::ListView>(window, "listView1");
    const struct {
        std::string header;
        int width;
    } columns[] = {{"#", 50},   {"Time", 100}, {"Open", 60},   {"High", 60},
                   {"Low", 60}, {"Close", 60}, {"Volume", 50}, {"Spread", 50}};
    // The headers come from the row model and the widths from the view, so both parts of each
    // column are checked.
    ASSERT_EQ(list->rowModel()->columnCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(list->rowModel()->header(i), columns[i].header) << i;
        EXPECT_EQ(list->columnWidth(i), columns[i].width) << i;
    }
    EXPECT_FALSE(list->header()->isHidden());
    EXPECT_TRUE(list->header()->sectionsMovable());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(list->wordWrap());
    // Equal inactive and active highlight colours keep the selected row looking the same when the
    // window loses focus.
    EXPECT_EQ(list->palette().color(QPalette::Inactive, QPalette::Highlight),
              list->palette().color(QPalette::Active, QPalette::Highlight));
    // The list has no rows until a file is loaded.
    EXPECT_EQ(list->rowModel()->rowCount(), 0);
}

TEST(main_window, every_column_can_be_dragged_to_any_place)
{
    Explorer window;
    window.showWindow();
    QHeaderView* header = control<QTreeView>(window, "listView1")->header();
    // The "#" column is the first section, and the first drag below needs it to be movable too.
    EXPECT_TRUE(header->isFirstSectionMovable());
    // The user drags a header with the mouse and drops it on the far side of another one.
    const auto drag = [header](int from, int to) {
        // at gives a point halfway down the header, at the given fraction of the width of section
        // logical.
        const auto at = [header](int logical, double fraction) {
            return QPoint(header->sectionViewportPosition(logical) +
                              static_cast<int>(header->sectionSize(logical) * fraction),
                          header->height() / 2);
        };
        // Dropping at three quarters of the target when moving right, or at one quarter when
        // moving left, places the section on the far side of the target.
        const bool right = header->visualIndex(to) > header->visualIndex(from);
        QWidget* viewport = header->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at(from, 0.5));
        // The first move goes beyond startDragDistance, so the header starts a drag rather than
        // taking the press as a click.
        QTest::mouseMove(viewport, at(from, 0.5) + QPoint(QApplication::startDragDistance() + 1, 0));
        QTest::mouseMove(viewport, at(to, right ? 0.75 : 0.25));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(to, right ? 0.75 : 0.25));
    };
    drag(0, 2); // "#" behind "Open"
    EXPECT_EQ(header->visualIndex(0), 2);
    // After the first drag, logicalIndex(0) is Time. Putting Close before it gives Close, Time,
    // Open, #, so "#" moves from 2 to 3.
    drag(5, header->logicalIndex(0)); // "Close" before everything
    EXPECT_EQ(header->visualIndex(5), 0);
    EXPECT_EQ(header->visualIndex(0), 3);
    window.close();
}

// The dialogs as Open and the history Export show them.
TEST(main_window, file_dialogs)
{
    // A history file with one bar is enough for Open to succeed, which lets Export run.
    const std::filesystem::path file = testsupport::tempPath("history.qtb");
    mkhistory::Options options;
    options.count = 1;
    mkhistory::write(options, file.string());
    Driver driver;
    // Open gets the test file; the save dialog gets no path, so the export stops without writing.
    driver.onFileDialog = [&](const forms::FileDialog& dialog) -> std::optional<std::string> {
        if (dialog.kind == forms::FileDialog::Kind::Open)
            return file.string();
        return std::nullopt;
    };
    // Any form shown as a dialog on the way is closed by clicking its accept button.
    driver.onDialog = [](forms::Form& filter) {
        filter.acceptButton()->click();
        return DialogResult::None;
    };
    Explorer window;
    control<QPushButton>(window, "button1")->click();
    control<QPushButton>(window, "button5")->click();
    // One file dialog comes from Open and one from the Export of the history.
    ASSERT_EQ(driver.fileDialogs.size(), 2u);

    const forms::FileDialog& open = driver.fileDialogs[0];
    EXPECT_EQ(open.kind, forms::FileDialog::Kind::Open);
    EXPECT_EQ(open.filter, "QTB History File (*.qtb)|*.qtb");
    EXPECT_TRUE(open.checkFileExists);
    EXPECT_TRUE(open.checkPathExists);
    EXPECT_FALSE(open.multiselect);
    const forms::FileDialog& save = driver.fileDialogs[1];
    EXPECT_EQ(save.kind, forms::FileDialog::Kind::Save);
    EXPECT_EQ(save.filter, "Comma-Separated Values (*.csv)|*.csv");
    EXPECT_EQ(save.defaultExt, "csv");
    EXPECT_TRUE(save.createPrompt);
    EXPECT_TRUE(save.overwritePrompt);
    // No handler reported an error along the way.
    EXPECT_TRUE(driver.errors.empty());
    std::filesystem::remove(file);
}

TEST(main_window, about_shows_name_and_version_under_about)
{
    Driver driver;
    Explorer window;
    // button7 is About, and its click must show exactly one message box.
    control<QPushButton>(window, "button7")->click();
    ASSERT_EQ(driver.messageBoxes.size(), 1u);
    const auto& box = driver.messageBoxes[0];
    EXPECT_EQ(box.text, "QTB Explorer\nv1.1.0.2 (2018-10-31)");
    EXPECT_EQ(box.caption, "About");
    EXPECT_EQ(box.buttons, forms::MessageBoxButtons::OK);
    EXPECT_EQ(box.icon, forms::MessageBoxIcon::Information);
    EXPECT_TRUE(driver.errors.empty());
}

TEST(main_window, exit_closes_the_window)
{
    Explorer window;
    window.showWindow();
    ASSERT_TRUE(window.isVisible());
    // button6 is Exit.
    control<QPushButton>(window, "button6")->click();
    EXPECT_FALSE(window.isVisible());
}

TEST(main_window, handlers_are_guarded)
{
    Driver driver;
    // The message box itself throws. The guard around the click handler records the exception's
    // type and message, and the window stays open.
    driver.onMessageBox = [](const forms::testing::MessageBoxCall&) -> DialogResult {
        throw std::runtime_error("the box broke");
    };
    Explorer window;
    window.showWindow();
    control<QPushButton>(window, "button7")->click();
    ASSERT_EQ(driver.errors.size(), 1u);
    EXPECT_EQ(driver.errors[0], "std::runtime_error: the box broke");
    EXPECT_TRUE(window.isVisible());
}

TEST(main_window, buttons_of_later_operations_do_nothing_without_a_file)
{
    Driver driver;
    Explorer window;
    window.showWindow();
    // These buttons start disabled, so each one is enabled by hand to run its handler with no file
    // open. Each must return without a box, a dialog or an error.
    for (const char* name : {"button2", "button3", "button4", "button5"}) {
        auto* button = control<QPushButton>(window, name);
        button->setEnabled(true);
        button->click();
    }
    EXPECT_TRUE(driver.messageBoxes.empty());
    EXPECT_TRUE(driver.dialogs.empty());
    EXPECT_TRUE(driver.errors.empty());
    EXPECT_FALSE(window.fileOpen());
}

namespace {

class BrokenWindow : public Explorer {
public:
    // The constructor always throws, which drives the program entry down its failure path.
    BrokenWindow() { throw std::runtime_error("cannot build the window"); }
};

} // namespace

TEST(program_entry, a_failing_main_window_shows_fatal_error_and_exits_with_1)
{
    // The threadsafe style runs the test binary again for the child instead of only forking, so
    // the child builds its application state from the start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Driver driver;
            driver.onMessageBox = [](const forms::testing::MessageBoxCall& box) {
                // The handler writes the box's caption, text, icon, buttons and whether any
                // top-level widget is visible to stderr, where the parent matches them against the
                // pattern below.
                bool windowShown = false;
                for (QWidget* widget : QApplication::topLevelWidgets())
                    windowShown = windowShown || widget->isVisible();
                std::fprintf(stderr, "[%s|%s|%d|%d|shown=%d]\n", box.caption.c_str(), box.text.c_str(),
                             static_cast<int>(box.icon), static_cast<int>(box.buttons), windowShown ? 1 : 0);
                return DialogResult::OK;
            };
            std::exit(runProgram([] { return std::make_unique<BrokenWindow>(); }));
        },
        ::testing::ExitedWithCode(1),
        "\\[Fatal Error\\|std::runtime_error: cannot build the window\\|1\\|0\\|shown=0\\]");
}

TEST(program_entry, exceptions_of_any_kind_are_fatal_errors)
{
    Driver driver;
    // A thrown int, which is not a std::exception, still ends in the Fatal Error box and exit code
    // 1.
    EXPECT_EQ(runProgram([]() -> std::unique_ptr<forms::Form> { throw 7; }), 1);
    ASSERT_EQ(driver.messageBoxes.size(), 1u);
    EXPECT_EQ(driver.messageBoxes[0].caption, "Fatal Error");
    EXPECT_EQ(driver.messageBoxes[0].icon, forms::MessageBoxIcon::Error);
}

TEST(program_entry, runs_the_event_loop_until_the_window_is_closed)
{
    Explorer* shown = nullptr;
    // This runs once the event loop has started: it finds the visible Explorer among the top-level
    // widgets and clicks its Exit button.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = dynamic_cast<Explorer*>(widget); window != nullptr && window->isVisible())
                shown = window;
        if (shown != nullptr)
            control<QPushButton>(*shown, "button6")->click(); // Exit
    });
    // If Exit does not end the loop, it is stopped after ten seconds with 99, which fails the
    // expectation of 0 rather than hanging.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(runProgram([] { return std::make_unique<Explorer>(); }), 0);
    // A null pointer here would mean the window was never shown while the loop ran.
    EXPECT_NE(shown, nullptr);
}
