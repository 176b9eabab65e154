// The list view over compact rows.
#include "listview.h"

#include "controls.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A compact row of two 32-bit fields; the fixture's cell function turns each into text only when a
// cell is asked for.
struct Bar {
    uint32_t time;
    uint32_t index;
};

// Each test gets a fresh view over a RowList of Bar with three columns: column 0 shows the
// one-based row number, column 1 the time, and every other column the index field.
struct list_view : ::testing::Test {
    list_view()
    {
        rows = new forms::RowList<Bar>([](const Bar& bar, int index, int column) {
            switch (column) {
            case 0:
                // index is zero-based, so the second row's first cell reads "2", as the cells test
                // expects.
                return QString::number(index + 1);
            case 1:
                return QString::number(bar.time);
            default:
                return QString::number(bar.index);
            }
        });
        view.setRowModel(rows);
        // addColumn sets both the model's header text and the view's column width; the first test
        // reads the text back from the model and the width from the view.
        view.addColumn("#", 50);
        view.addColumn("Time", 100);
        view.addColumn("Index", 60);
    }
    forms::ListView view;
    forms::RowList<Bar>* rows;
};

} // namespace

TEST_F(list_view, columns_have_their_headers_and_widths)
{
    // Three addColumn calls in the fixture give exactly three model columns.
    ASSERT_EQ(rows->columnCount(), 3);
    EXPECT_EQ(rows->header(1), "Time");
    EXPECT_EQ(rows->headerData(2, Qt::Horizontal).toString(), QString("Index"));
    EXPECT_EQ(view.columnWidth(0), 50);
    EXPECT_EQ(view.columnWidth(1), 100);
}

TEST_F(list_view, cells_are_made_from_rows_when_asked)
{
    rows->append({600, 7});
    rows->append({660, 8});
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->data(rows->index(1, 0)).toString(), QString("2"));
    EXPECT_EQ(rows->data(rows->index(1, 1)).toString(), QString("660"));
    // row() hands back a writable reference; the change alone emits nothing, so rowChanged must
    // follow before the view is told.
    rows->row(1).time = 720;
    // The spy starts after the write, so the one dataChanged it counts comes from rowChanged
    // alone.
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    rows->rowChanged(1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rows->cellText(1, 1), QString("720"));
}

TEST_F(list_view, appends_inside_an_update_reach_the_view_once)
{
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    // Between beginUpdate and endUpdate, appends grow size() while rowCount(), which the view
    // sees, stays 0 until endUpdate announces all 1000 rows with a single rowsInserted.
    rows->beginUpdate();
    for (uint32_t i = 0; i < 1000; ++i)
        rows->append({i * 60, i});
    EXPECT_EQ(rows->size(), 1000);
    EXPECT_EQ(rows->rowCount(), 0);
    rows->endUpdate();
    EXPECT_EQ(rows->rowCount(), 1000);
    EXPECT_EQ(inserted.count(), 1);
    // clear empties both the stored rows and the count the view sees.
    rows->clear();
    EXPECT_EQ(rows->rowCount(), 0);
    EXPECT_EQ(rows->size(), 0);
}

TEST_F(list_view, one_row_is_selected_at_most)
{
    for (uint32_t i = 0; i < 5; ++i)
        rows->append({i, i});
    EXPECT_EQ(view.selectedCount(), 0);
    EXPECT_EQ(view.selectedRow(), -1);
    // Selecting row 3 and then row 1 leaves only row 1, because the view selects single, whole
    // rows.
    view.selectRow(3);
    view.selectRow(1);
    EXPECT_EQ(view.selectedCount(), 1);
    EXPECT_EQ(view.selectedRow(), 1);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(list_view, dragged_columns_keep_the_models_column_numbers)
{
    rows->append({600, 7});
    EXPECT_TRUE(view.header()->sectionsMovable());
    // Moving a header section changes only the visual order; the model still answers column 1 with
    // the time and names column 2 "Index".
    view.header()->moveSection(2, 0); // the user drags "Index" to the front
    EXPECT_EQ(view.header()->visualIndex(2), 0);
    EXPECT_EQ(rows->cellText(0, 1), QString("600"));
    EXPECT_EQ(rows->header(2), "Index");
}

TEST(row_store, rows_keep_their_values_across_blocks_and_after_clearing)
{
    struct Wide {
        char bytes[92];
        uint32_t index;
    };
    forms::RowStore<Wide> store;
    // Three full blocks and seven rows more, so the checks below cross block boundaries.
    const size_t count = forms::RowStore<Wide>::perBlock * 3 + 7;
    for (uint32_t i = 0; i < count; ++i) {
        Wide row{};
        row.bytes[0] = static_cast<char>(i);
        row.index = i;
        store.push_back(row);
    }
    ASSERT_EQ(store.size(), count);
    // The first row, the last row of the first block, the first row of the second block, and the
    // very last row.
    for (size_t i :
         {size_t{0}, forms::RowStore<Wide>::perBlock - 1, forms::RowStore<Wide>::perBlock, count - 1}) {
        EXPECT_EQ(store[i].index, i);
        EXPECT_EQ(store[i].bytes[0], static_cast<char>(i));
    }
    // The address of row 0 must survive a further push_back, so rows live in blocks that are never
    // reallocated.
    Wide* first = &store[0];
    store.push_back(Wide{});
    EXPECT_EQ(&store[0], first) << "appending never moves a row";
    store.clear();
    EXPECT_EQ(store.size(), 0u);
    store.push_back(Wide{{}, 5});
    EXPECT_EQ(store[0].index, 5u);
}

TEST(row_store, rows_that_own_memory_are_destroyed)
{
    forms::RowStore<std::string> store;
    // Each string is 40 characters long, so each row holds memory of its own that clear must
    // release.
    for (int i = 0; i < 100000; ++i)
        store.push_back(std::string(40, static_cast<char>('a' + i % 26)));
    // 99999 % 26 is 3, so the last row is forty 'd' characters.
    EXPECT_EQ(store[99999], std::string(40, static_cast<char>('a' + 99999 % 26)));
    store.clear(); // the sanitizer build sees a leak if a string is not destroyed
}

TEST_F(list_view, only_the_left_button_double_clicks_a_row)
{
    rows->append({600, 7});
    // The view has to be shown and exposed before visualRect and the mouse events on its viewport
    // mean anything.
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy doubleClicks(&view, &QAbstractItemView::doubleClicked);
    const QPoint cell = view.visualRect(view.model()->index(0, 1)).center();
    // A double click is a press and release followed by a second press that arrives as a double click.
    const auto doubleClick = [&](Qt::MouseButton button) {
        QTest::mouseClick(view.viewport(), button, Qt::NoModifier, cell);
        QTest::mouseDClick(view.viewport(), button, Qt::NoModifier, cell);
    };
    // A right-button double click emits nothing; the left-button one that follows emits exactly
    // one doubleClicked.
    doubleClick(Qt::RightButton);
    EXPECT_EQ(doubleClicks.count(), 0);
    doubleClick(Qt::LeftButton);
    EXPECT_EQ(doubleClicks.count(), 1);
}
