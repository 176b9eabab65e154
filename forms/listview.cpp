/*
 * Provides a flat, read-only, report-style list: ListModel holds the column headers and exposes
 * rows through count() and cellText(), and ListView is a QTreeView set up to show such a model as
 * single-selection rows with grid lines. setRowModel hands the model to the view, which owns it;
 * addColumn then adds a header to the model and a width to the view in that order. selectedRow,
 * selectedCount and selectRow read and set the selection in row numbers.
 */
#include "listview.h"

#include "text.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace forms {

namespace {

// Draws the cell as usual, then its right and bottom grid lines.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Each cell draws only its right and bottom edges, so neighbouring cells together make the
        // full grid.
        QStyledItemDelegate::paint(painter, option, index);
        // Saving and restoring the painter keeps the grid pen from leaking into later painting.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        const QRect& r = option.rect;
        painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        painter->restore();
    }
};

} // namespace

int ListModel::addColumn(std::string_view header)
{
    // The new column's index is the old header count, e.g. the third column added returns 2.
    const int column = static_cast<int>(headers_.size());
    // The insert notifications let an attached view learn of the new column.
    beginInsertColumns(QModelIndex(), column, column);
    headers_.push_back(qstr(header));
    endInsertColumns();
    return column;
}

std::string ListModel::header(int column) const
{
    // An out-of-range column gives an empty header.
    if (column < 0 || static_cast<size_t>(column) >= headers_.size())
        return {};
    return utf8(headers_[static_cast<size_t>(column)]);
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    // Any valid parent has no rows, which keeps the model a flat list with no children.
    return parent.isValid() ? 0 : count();
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    // Only display text is served, and a row at or past count() gives nothing.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count())
        return {};
    return cellText(index.row(), index.column());
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal headers exist; vertical ones and other roles give nothing.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        static_cast<size_t>(section) >= headers_.size())
        return {};
    return headers_[static_cast<size_t>(section)];
}

ListView::ListView(QWidget* parent) : QTreeView(parent)
{
    // The tree view is stripped of its tree features so it behaves as a flat report list.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setSortingEnabled(false);
    setItemDelegate(new GridDelegate(this));
    header()->setSectionsMovable(true);
    header()->setFirstSectionMovable(true); // a tree's header keeps its first column in place otherwise
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The selection looks the same whether or not the list has the focus.
    QPalette palette = this->palette();
    // The inactive highlight colours are copied from the active ones, so the selection keeps its
    // look without focus.
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(palette);
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A list's double click is the left button's; other buttons' double clicks do nothing.
    if (event->button() != Qt::LeftButton) {
        // Accepting a non-left double click stops it here, so the base view never raises its
        // double-click handling for it.
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void ListView::setRowModel(ListModel* model)
{
    QAbstractItemModel* old = QTreeView::model();
    // The view becomes the model's parent and so its owner.
    model->setParent(this);
    setModel(model);
    rowModel_ = model;
    // The old model is deleted only after the new one is set, and only if the view owned it and it
    // is not the same model.
    if (old != nullptr && old != model && old->parent() == this)
        delete old;
}

void ListView::addColumn(std::string_view header, int width)
{
    // Needs a model set through setRowModel; the width is set only after the model reports the new
    // column, so that column exists.
    const int column = rowModel_->addColumn(header);
    setColumnWidth(column, width);
}

int ListView::selectedCount() const
{
    // With whole-row single selection this is 0 or 1; without a selection model it is 0.
    return selectionModel() == nullptr ? 0 : static_cast<int>(selectionModel()->selectedRows().size());
}

int ListView::selectedRow() const
{
    if (selectionModel() == nullptr)
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    // -1 means no row is selected.
    return rows.isEmpty() ? -1 : rows.front().row();
}

void ListView::selectRow(int row)
{
    // Rows outside 0 to count() - 1 are ignored, as is a call before a model is set.
    if (rowModel_ == nullptr || row < 0 || row >= rowModel_->count())
        return;
    const QModelIndex index = rowModel_->index(row, 0);
    // ClearAndSelect with Rows replaces any selection with the whole row.
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current row to the selected one without changing the selection again.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

} // namespace forms
