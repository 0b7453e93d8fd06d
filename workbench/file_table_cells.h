// How the file table's cells show more than their text: the running row's percentage after its
// status word, and the whole path under a path cell's tooltip. The items' texts stay the status
// words and the whole paths, which is what the rest of the workbench reads.
#pragma once

#include <QStyledItemDelegate>

class QTableWidgetItem;

namespace vorn {

// What the file table's items carry beside their text; one list, so that no two share a role.
enum FileTableRole : int {
    kRowIdRole = Qt::UserRole,  // on column 0: the row's identity
    kSetAsideRole,              // on column 0: deleted, goes when the batch ends
    kStatusRole,                // on the status item: the status word the worker knows
    kCellNoteRole,              // any cell: its tooltip's note, without the path
    kRowPercentRole,            // on the status item of the running row: its file's percentage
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

// Shows `percent` beside the status word of `status` (also to screen readers); a negative
// percent takes it away.
void SetRowPercent(QTableWidgetItem* status, int percent);

// The tooltip of a path cell: the note (why the row failed, ...) with the whole path beneath it,
// or the path alone.
QString PathCellToolTip(const QString& note, const QString& path);

}  // namespace vorn
