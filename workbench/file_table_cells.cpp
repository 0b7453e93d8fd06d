#include "file_table_cells.h"

#include <QTableWidgetItem>

namespace vorn {

namespace {

QString WithPercent(const QString& word, const QVariant& percent) {
    if (!percent.isValid()) return word;
    return word + QStringLiteral("  %1%").arg(percent.toInt());
}

}  // namespace

QString StatusCellDelegate::ShownText(const QModelIndex& index) {
    return WithPercent(index.data(Qt::DisplayRole).toString(), index.data(kRowPercentRole));
}

void StatusCellDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = ShownText(index);
}

void SetRowPercent(QTableWidgetItem* status, int percent) {
    if (!status) return;
    if (percent < 0) {
        status->setData(kRowPercentRole, QVariant());
        status->setData(Qt::AccessibleTextRole, QVariant());
        return;
    }
    if (status->data(kRowPercentRole) == QVariant(percent)) return;
    status->setData(kRowPercentRole, percent);
    status->setData(Qt::AccessibleTextRole, WithPercent(status->text(), percent));
}

QString PathCellToolTip(const QString& note, const QString& path) {
    return note.isEmpty() ? path : note + QLatin1Char('\n') + path;
}

}  // namespace vorn
