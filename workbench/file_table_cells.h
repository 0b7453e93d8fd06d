// How the file table's cells show more than their text: the running row's percentage after its
// status word, and the whole path under a path cell's tooltip. The cells' texts stay the status
// words and the whole paths.
#pragma once

#include <QHeaderView>
#include <QStyledItemDelegate>

#include <utility>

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

// An output path as its file name first, then its folder in a quieter colour, the folder cut in
// the middle when the cell is narrow: where the file goes stays legible. The cell's text, and
// what a screen reader hears, stay the whole path.
class OutputCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The two parts drawn, the file name and its folder.
    static std::pair<QString, QString> Parts(const QString& path);

protected:
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The table's header drawn across the whole width: past the last column an empty section, so
// that the header does not stop short of the table's right edge.
class FilledHeader : public QHeaderView {
public:
    explicit FilledHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The status word with the running file's percentage after it, as shown and as screen readers
// read it.
QString StatusWithPercent(const QString& word, int percent);

// The tooltip of a path cell: the note (why the row failed, ...) with the whole path beneath it,
// or the path alone.
QString PathCellToolTip(const QString& note, const QString& path);

}  // namespace vorn
