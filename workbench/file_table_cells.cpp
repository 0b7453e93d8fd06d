/*
 * Draws the file table's cells and header beyond plain text. The status delegate joins the model's
 * word with the percentage found under kRowPercentRole; the output delegate lets the style paint
 * an empty cell, then writes file name and folder over it; the header fills the space past its
 * last column. Nothing is stored here: each paint reads the index afresh.
 */
#include "workbench/file_table_cells.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>


namespace vorn {

QString StatusWithPercent(const QString& word, int percent) {
    // Only %1 is a place to fill; the second percent sign stays as it is, so 42 gives two spaces
    // and 42%.
    return word + QStringLiteral("  %1%").arg(percent);
}

QString StatusCellDelegate::ShownText(const QModelIndex& index) {
    const QString word = index.data(Qt::DisplayRole).toString();
    const QVariant percent = index.data(kRowPercentRole);
    return percent.isValid() ? StatusWithPercent(word, percent.toInt()) : word;
}

void StatusCellDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    // The base class must run first, since it fills the text from the display role and would
    // overwrite ours.
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = ShownText(index);
}

std::pair<QString, QString> OutputCellDelegate::Parts(const QString& path) {
    const QFileInfo info(path);
    return {info.fileName(), QDir::toNativeSeparators(info.path())};
}

void OutputCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const auto [name, folder] = Parts(cell.text);
    // With no text the style draws just background, selection and focus, leaving room for the two
    // parts drawn below.
    cell.text.clear();
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget).adjusted(margin, 0, -margin, 0);
    const QFontMetrics& metrics = cell.fontMetrics;
    const bool selected = cell.state & QStyle::State_Selected;
    // The group the style drew the row in: the table shows its selection plainly while inactive.
    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : cell.state & QStyle::State_Active   ? QPalette::Normal
                                                                             : QPalette::Inactive;
    QColor ink = cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // A selected row keeps the highlight's text colour, as the model's own might not show on the
    // highlight.
    if (const QVariant foreground = index.data(Qt::ForegroundRole); foreground.canConvert<QBrush>() && !selected) {
        ink = foreground.value<QBrush>().color();
    }
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(ink);
    const QString shownName = metrics.elidedText(name, Qt::ElideMiddle, text.width());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shownName);
    const int gap = metrics.horizontalAdvance(QStringLiteral("  "));
    const QRect rest = text.adjusted(metrics.horizontalAdvance(shownName) + gap, 0, 0, 0);
    // The name takes the width first; the folder is left out unless more than three average
    // characters fit, over 21 pixels when one is 7 wide.
    if (rest.width() > metrics.averageCharWidth() * 3) {
        QColor quiet = ink;
        quiet.setAlphaF(ink.alphaF() * 0.65f);
        painter->setPen(quiet);
        painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(folder, Qt::ElideMiddle, rest.width()));
    }
    painter->restore();
}

void FilledHeader::paintEvent(QPaintEvent* event) {
    QHeaderView::paintEvent(event);
    // With sections 600 wide, scrolled by 50, in a viewport of 800, the empty section runs from
    // 550 to 800.
    const int end = length() - offset();
    if (end >= viewport()->width()) return;
    QPainter painter(viewport());
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = QRect(end, 0, viewport()->width() - end, viewport()->height());
    option.section = count();
    option.position = QStyleOptionHeader::End;
    style()->drawControl(QStyle::CE_Header, &option, &painter, this);
}

QString PathCellToolTip(const QString& note, const QString& path) {
    return note.isEmpty() ? path : note + QLatin1Char('\n') + path;
}

}  // namespace vorn
