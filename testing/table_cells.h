// What a table view's cells hold, read as its view reads them: for the client's tests and the
// screenshot tool.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QDir>
#include <QString>

namespace vorn {

// Exactly what the cell shows (paths with backslashes on Windows).
inline QString ShownCellText(const QAbstractItemView* view, int row, int column) {
    return view->model()->index(row, column).data(Qt::DisplayRole).toString();
}
inline QString ShownCellToolTip(const QAbstractItemView* view, int row, int column) {
    return view->model()->index(row, column).data(Qt::ToolTipRole).toString();
}

// The same with paths in Qt's own form, with '/', as the tests write them on every system.
inline QString CellText(const QAbstractItemView* view, int row, int column) {
    return QDir::fromNativeSeparators(ShownCellText(view, row, column));
}
inline QString CellToolTip(const QAbstractItemView* view, int row, int column) {
    return QDir::fromNativeSeparators(ShownCellToolTip(view, row, column));
}

inline int RowCount(const QAbstractItemView* view) { return view->model()->rowCount(); }

inline QString HeaderText(const QAbstractItemView* view, int column) {
    return view->model()->headerData(column, Qt::Horizontal).toString();
}

}  // namespace vorn
