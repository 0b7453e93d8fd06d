// What a table view's cells hold, read as its view reads them: for the client's tests and the
// screenshot tool.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QString>

namespace vorn {

inline QString CellText(const QAbstractItemView* view, int row, int column) {
    return view->model()->index(row, column).data(Qt::DisplayRole).toString();
}

inline QString CellToolTip(const QAbstractItemView* view, int row, int column) {
    return view->model()->index(row, column).data(Qt::ToolTipRole).toString();
}

inline int RowCount(const QAbstractItemView* view) { return view->model()->rowCount(); }

inline QString HeaderText(const QAbstractItemView* view, int column) {
    return view->model()->headerData(column, Qt::Horizontal).toString();
}

}  // namespace vorn
