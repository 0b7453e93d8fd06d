// How the file table's cells show more than their text: the running row's percentage after its
// status word, and the whole path under a path cell's tooltip. The cells' texts stay the status
// words and the whole paths.
#pragma once

#include <QStyledItemDelegate>

namespace vorn {

// What the file table's cells tell beside their text; one list, so that no two share a role.
enum FileTableRole : int {
    kRowIdRole = Qt::UserRole,  // the row's identity
    kSetAsideRole,              // deleted, goes when the batch ends
    kStatusRole,                // the status word the worker knows
    kRowPercentRole,            // on the status cell of the running row: its file's percentage
};

// Draws the status word with the running file's percentage after it ("正在加密  42%").
class StatusCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // What the cell shows.
    static QString ShownText(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The status word with the running file's percentage after it, as shown and as screen readers
// read it.
QString StatusWithPercent(const QString& word, int percent);

// The tooltip of a path cell: the note (why the row failed, ...) with the whole path beneath it,
// or the path alone.
QString PathCellToolTip(const QString& note, const QString& path);

}  // namespace vorn
