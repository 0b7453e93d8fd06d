#include "workbench/workbench_form.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <iterator>

#include "shell/accessible_text.h"
#include "shell/dialog_units.h"
#include "workbench/batch_progress_panel.h"
#include "workbench/labelled_combo_box.h"
#include "workbench/vstable_dlg.h"
#include "workbench/workbench_texts.h"

namespace vorn {

void WorkbenchForm::Setup(QDialog& dialog) {
    const DialogUnits du(dialog);
    // `key` is the button's Alt mnemonic unless its (translated) text marks one of its own; the
    // Chinese texts carry none, so the key works there without an underlined letter.
    auto button = [&](const QString& text, QRect rect, Qt::Key key) {
        auto* b = new QPushButton(text, &dialog);
        b->setGeometry(rect);
        b->setAutoDefault(false);
        if (QKeySequence::mnemonic(text).isEmpty()) b->setShortcut(QKeySequence(Qt::ALT | key));
        return b;
    };
    auto label = [&](const QString& text, QRect rect) {
        auto* l = new QLabel(text, &dialog);
        l->setGeometry(rect);
        return l;
    };

    // Controls in tab order.
    start = button(CvstableDlg::tr("开始"), du.Rect(166, 318, 50, 14), Qt::Key_S);
    cancel = button(CvstableDlg::tr("取消"), du.Rect(236, 318, 50, 14), Qt::Key_C);
    remove = button(CvstableDlg::tr("删除"), du.Rect(96, 318, 50, 14), Qt::Key_D);
    fileTable = new QTableView(&dialog);
    fileTable->setGeometry(du.Rect(19, 96, 578, 212));
    templateCombo = new LabelledComboBox(&dialog);
    templateCombo->setEditable(true);
    templateCombo->setInsertPolicy(QComboBox::NoInsert);
    templateCombo->setGeometry(du.X(72), du.Y(25), du.X(240), templateCombo->sizeHint().height());
    outputFolderEdit = new QLineEdit(&dialog);
    outputFolderEdit->setGeometry(du.Rect(72, 48, 240, 14));
    // It shows the folder the chooser set; typing into it would set nothing.
    outputFolderEdit->setReadOnly(true);
    inputFileEdit = new QLineEdit(&dialog);
    inputFileEdit->setGeometry(du.Rect(72, 68, 240, 14));
    addFiles = button(CvstableDlg::tr("浏览..."), du.Rect(337, 68, 50, 14), Qt::Key_B);
    outputFolder = button(CvstableDlg::tr("浏览...", "output folder"), du.Rect(337, 48, 50, 14), Qt::Key_O);
    retry = button(CvstableDlg::tr("重试"), du.Rect(296, 318, 50, 14), Qt::Key_R);
    check = button(CvstableDlg::tr("校验"), du.Rect(356, 318, 50, 14), Qt::Key_V);
    exportRecord = button(CvstableDlg::tr("导出记录..."), du.Rect(416, 318, 70, 14), Qt::Key_E);
    noTemplate = label(NoTemplateText(), du.Rect(19, 85, 578, 9));
    noTemplate->setWordWrap(false);
    rowReason = label(QString(), du.Rect(19, 85, 578, 9));
    rowReason->setWordWrap(false);
    rowReason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rowReason->hide();
    QLabel* outputLabel = label(CvstableDlg::tr("输出文件夹:"), du.Rect(19, 49, 44, 8));
    QLabel* inputLabel = label(CvstableDlg::tr("输入文件:"), du.Rect(19, 71, 36, 8));
    QLabel* templateLabel = label(CvstableDlg::tr("权限模版:"), du.Rect(19, 28, 36, 8));
    QLabel* statusCaption = label(CvstableDlg::tr("状态:"), du.Rect(497, 318, 20, 8));
    status = label(CvstableDlg::tr("就绪"), du.Rect(523, 318, 17, 8));
    // The notice line above the template row, its one action at its right end.
    noticeAction = button(QString(), du.Rect(517, 5, 80, 14), Qt::Key_M);
    noticeAction->hide();
    notice = label(QString(), du.Rect(19, 3, 490, 19));
    notice->setWordWrap(true);
    notice->hide();
    // A label whose text is wider than its place (another font, another language) grows to the
    // right, up to the control it names.
    const auto fitLabel = [&](QLabel* l, int right) {
        const int wanted = l->fontMetrics().horizontalAdvance(l->text()) + 2;
        l->resize(std::max(l->width(), std::min(wanted, right - l->x())), l->height());
    };
    fitLabel(outputLabel, outputFolderEdit->x() - du.X(2));
    fitLabel(inputLabel, inputFileEdit->x() - du.X(2));
    fitLabel(templateLabel, templateCombo->x() - du.X(2));
    fitLabel(statusCaption, status->x() - du.X(1));
    // Wide enough for "100%", "就绪" and the check's percentage in any language, up to the
    // window's edge: nothing lies to its right.
    const QFontMetrics metrics = status->fontMetrics();
    status->resize(std::min(du.X(634 - 523 - 4),
                            std::max({status->width(), metrics.horizontalAdvance("100%") + 2,
                                      metrics.horizontalAdvance(status->text()) + 2,
                                      metrics.horizontalAdvance(CheckingPercentText(100)) + 2})),
                   status->height());
    outputLabel->setBuddy(outputFolderEdit);
    inputLabel->setBuddy(inputFileEdit);
    templateLabel->setBuddy(templateCombo);

    // What a screen reader says. A control's name starts with what it shows, without the Alt
    // key's marker, so speech control finds it by its visible words: the buttons keep Qt's
    // default name (their text), the two "浏览..." add what they choose after it.
    start->setAccessibleDescription(CvstableDlg::tr("加密列表中尚未完成的文件"));
    cancel->setAccessibleDescription(CvstableDlg::tr("停止正在进行的加密"));
    remove->setAccessibleDescription(CvstableDlg::tr("从列表中删除选中的文件"));
    retry->setAccessibleDescription(CvstableDlg::tr("重新加密失败或已停止的文件：选中的，未选中时全部"));
    check->setAccessibleDescription(CvstableDlg::tr("解密已完成的文件并与源文件比较：选中的，未选中时全部"));
    exportRecord->setAccessibleDescription(CvstableDlg::tr("将每个文件的加密和校验结果保存为 CSV 或 JSON Lines 文件"));
    addFiles->setAccessibleName(CvstableDlg::tr("%1，选择要加密的文件").arg(WithoutMnemonic(addFiles->text())));
    outputFolder->setAccessibleName(CvstableDlg::tr("%1，选择输出文件夹").arg(WithoutMnemonic(outputFolder->text())));
    fileTable->setAccessibleName(CvstableDlg::tr("文件列表"));
    fileTable->setAccessibleDescription(CvstableDlg::tr("要加密的文件，每行一个：名称、大小、源文件、加密后文件名和状态"));
    // The box is named by its label; its edit field too, which a screen reader may reach first.
    templateCombo->setAccessibleName(CvstableDlg::tr("权限模版"));
    templateCombo->lineEdit()->setAccessibleName(CvstableDlg::tr("权限模版"));
    outputFolderEdit->setAccessibleName(CvstableDlg::tr("输出文件夹"));
    inputFileEdit->setAccessibleName(CvstableDlg::tr("输入文件"));
    status->setAccessibleDescription(CvstableDlg::tr("当前文件的加密进度"));
    rowReason->setAccessibleDescription(CvstableDlg::tr("选中的文件为何失败"));

    // The whole batch's progress, beside the folder and file rows where the layout leaves room.
    progress = new BatchProgressPanel(&dialog);
    // Down to the table, so that a longer note (a stop that waits for the disk) has two lines; the
    // line that says there is no template shares that room, but never shows during a batch.
    progress->setGeometry(du.Rect(400, 48, 197, 46));

    QWidget* tabOrder[] = {start,         cancel,        remove,       fileTable, templateCombo,
                           outputFolderEdit, inputFileEdit, addFiles,  outputFolder,
                           // after the window's own stops, which keep their order
                           retry,         check,         exportRecord, noticeAction};
    for (size_t i = 1; i < std::size(tabOrder); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    for (QWidget* widget : {static_cast<QWidget*>(start), static_cast<QWidget*>(cancel),
                            static_cast<QWidget*>(remove), static_cast<QWidget*>(retry),
                            static_cast<QWidget*>(check), static_cast<QWidget*>(exportRecord),
                            static_cast<QWidget*>(statusCaption), static_cast<QWidget*>(status)}) {
        Place(widget, Bottom);
    }
    Place(fileTable, WideAndTall);
    for (QWidget* widget : {static_cast<QWidget*>(noTemplate), static_cast<QWidget*>(rowReason),
                            static_cast<QWidget*>(notice)}) {
        Place(widget, Wide);
    }
    Place(noticeAction, Right);
    Place(progress, Right);

    m_layoutSize = QSize(du.X(634), du.Y(349));
    dialog.setMinimumSize(m_layoutSize);
    dialog.resize(m_layoutSize);
}

void WorkbenchForm::Place(QWidget* widget, Anchor anchor) {
    m_placed.push_back({widget, widget->geometry(), anchor});
}

void WorkbenchForm::Fit(QSize size) {
    const int dx = std::max(0, size.width() - m_layoutSize.width());
    const int dy = std::max(0, size.height() - m_layoutSize.height());
    for (const Placed& placed : m_placed) {
        QRect rect = placed.rect;
        switch (placed.anchor) {
            case Fixed: break;
            case Wide: rect.setWidth(rect.width() + dx); break;
            case WideAndTall: rect.setSize(rect.size() + QSize(dx, dy)); break;
            case Bottom: rect.translate(0, dy); break;
            case Right: rect.translate(dx, 0); break;
        }
        placed.widget->setGeometry(rect);
    }
}

}  // namespace vorn
