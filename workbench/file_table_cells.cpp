#include "workbench/file_table_cells.h"


namespace vorn {

QString StatusWithPercent(const QString& word, int percent) {
    return word + QStringLiteral("  %1%").arg(percent);
}

QString StatusCellDelegate::ShownText(const QModelIndex& index) {
    const QString word = index.data(Qt::DisplayRole).toString();
    const QVariant percent = index.data(kRowPercentRole);
    return percent.isValid() ? StatusWithPercent(word, percent.toInt()) : word;
}

void StatusCellDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = ShownText(index);
}

QString PathCellToolTip(const QString& note, const QString& path) {
    return note.isEmpty() ? path : note + QLatin1Char('\n') + path;
}

}  // namespace vorn
