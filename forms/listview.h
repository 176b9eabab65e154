// ListView: a details list over a model of compact rows, for millions of rows.
//
// The program keeps its rows in a RowList<Row> (any compact record: a bar and its index, say)
// and says how a cell's text is made from a row; texts are made only for the rows on screen.
// Appending between beginUpdate() and endUpdate() tells the view once, at the end.
//
//     auto* rows = new forms::RowList<MyRow>([](const MyRow& row, int index, int column) { ... });
//     listView1->setRowModel(rows);              // the view owns the model
//     listView1->addColumn("#", 50);
//
// Columns can be dragged into another order by their headers; the model's column numbers stay
// those of addColumn, so a row's cells are read in their fixed order whatever the user did.
#ifndef FORMS_LISTVIEW_H
#define FORMS_LISTVIEW_H

#include "hugepages.h"

#include <QAbstractTableModel>
#include <QTreeView>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace forms {

// Rows are kept in blocks of rowBlockBytes, backed by huge pages where the system offers them,
// so that a million rows cost a few page faults instead of tens of thousands.
inline constexpr size_t rowBlockBytes = qtb::core::largeBlockBytes;

// Rows in fixed blocks: appending never moves a row, and growing never copies.
template <class Row>
class RowStore {
public:
    static constexpr size_t perBlock = std::max<size_t>(1, rowBlockBytes / sizeof(Row));
    static_assert(sizeof(Row) <= rowBlockBytes && alignof(Row) <= alignof(std::max_align_t));

    RowStore() = default;
    ~RowStore() { clear(); }
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    size_t size() const { return size_; }
    Row& operator[](size_t index) { return blocks_[index / perBlock][index % perBlock]; }
    const Row& operator[](size_t index) const { return blocks_[index / perBlock][index % perBlock]; }

    void push_back(const Row& row)
    {
        if (size_ == blocks_.size() * perBlock)
            blocks_.push_back(static_cast<Row*>(qtb::core::allocateLarge(rowBlockBytes)));
        new (&blocks_[size_ / perBlock][size_ % perBlock]) Row(row);
        ++size_;
    }

    void clear() noexcept
    {
        if constexpr (!std::is_trivially_destructible_v<Row>) {
            for (size_t i = 0; i < size_; ++i)
                (*this)[i].~Row();
        }
        for (Row* block : blocks_)
            qtb::core::freeLarge(block, rowBlockBytes);
        blocks_.clear();
        size_ = 0;
    }

private:
    std::vector<Row*> blocks_;
    size_t size_ = 0;
};

class ListModel : public QAbstractTableModel {
public:
    // Columns; the view's addColumn adds them here.
    int addColumn(std::string_view header);
    std::string header(int column) const;

    // Rows the view knows of, and the text of a cell.
    virtual int count() const = 0;
    virtual QString cellText(int row, int column) const = 0;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<QString> headers_;
};

template <class Row>
class RowList : public ListModel {
public:
    using CellText = std::function<QString(const Row& row, int index, int column)>;

    explicit RowList(CellText cellText) : cellText_(std::move(cellText)) {}

    int count() const override { return shown_; }
    QString cellText(int row, int column) const override
    {
        return cellText_(rows_[static_cast<size_t>(row)], row, column);
    }

    // All rows, also those appended since beginUpdate().
    int size() const { return static_cast<int>(rows_.size()); }
    Row& row(int index) { return rows_[static_cast<size_t>(index)]; }
    const Row& row(int index) const { return rows_[static_cast<size_t>(index)]; }

    void append(const Row& row)
    {
        rows_.push_back(row);
        if (updating_ == 0)
            publish();
    }
    void beginUpdate() { ++updating_; }
    void endUpdate()
    {
        if (updating_ > 0 && --updating_ == 0)
            publish();
    }
    void clear()
    {
        beginResetModel();
        rows_.clear();
        shown_ = 0;
        endResetModel();
    }
    // The view redraws the row's cells (after the program changed the row).
    void rowChanged(int index)
    {
        if (index < shown_)
            emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
    }

private:
    void publish()
    {
        const int total = static_cast<int>(rows_.size());
        if (total == shown_)
            return;
        beginInsertRows(QModelIndex(), shown_, total - 1);
        shown_ = total;
        endInsertRows();
    }

    CellText cellText_;
    RowStore<Row> rows_;
    int shown_ = 0;
    int updating_ = 0;
};

// Details view with column headers, full-row selection, grid lines, columns that can be dragged
// into another order, one selected row at most, the selection kept visible when the list loses
// the focus, cell texts that do not wrap. Signals: clicked, doubleClicked (QAbstractItemView;
// a double click of the left button only).
class ListView : public QTreeView {
public:
    explicit ListView(QWidget* parent = nullptr);

    void setRowModel(ListModel* model); // takes ownership
    ListModel* rowModel() const { return rowModel_; }

    void addColumn(std::string_view header, int width);
    int columnWidth(int column) const { return QTreeView::columnWidth(column); }

    int selectedCount() const;
    int selectedRow() const; // -1 when no row is selected
    void selectRow(int row);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    ListModel* rowModel_ = nullptr;
};

} // namespace forms

#endif
