#include "workbench/vstable_dlg.h"

#include <QAccessible>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <utility>
#include <vector>

#include "collation/plate_order.h"
#include "engine/template_keys.h"
#include "engine/trailer_file.h"
#include "shell/app_icon.h"
#include "shell/dialog_units.h"
#include "templates/authority_plate.h"
#include "workbench/batch_notice.h"
#include "workbench/batch_progress_panel.h"
#include "workbench/batch_record.h"
#include "workbench/dropped_files.h"
#include "workbench/file_table_cells.h"
#include "workbench/remembered_settings.h"
#include "workbench/workbench_texts.h"

namespace {

using vorn::FileTableModel;

constexpr qsizetype kAddSlice = 2000;             // files taken in at once before the loop runs

// A file named as an output ("_H" before its extension) whose end is a protection trailer.
bool IsProtectedOutput(const QString& path) {
    const QString stem = QFileInfo(path).completeBaseName();
    const QString name = QFileInfo(path).fileName();
    const bool marked = stem.endsWith(QStringLiteral("_H")) || (!name.contains('.') && name.endsWith(QStringLiteral("_H")));
    return marked && vorn::ReadTrailerOf(path.toStdString()).IsProtected();
}

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

bool IsDialogKey(const QKeyEvent* event) {
    const int key = event->key();
    return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

CvstableDlg::CvstableDlg(QWidget* parent)
    : QDialog(parent),
      m_rows(new FileTableModel(this)),
      m_runner(new vorn::BatchRunner([this](int code, const int* value) { return OnWorkerNotify(code, value); },
                                     this)) {
    setWindowIcon(vorn::AppIcon());
    setWindowTitle(tr("青禾音视频加密客户端"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_form.Setup(*this);
    m_startButton = m_form.start;
    m_cancelButton = m_form.cancel;
    m_deleteButton = m_form.remove;
    m_fileTable = m_form.fileTable;
    m_fileTable->setModel(m_rows);
    m_templateCombo = m_form.templateCombo;
    m_outputFolderEdit = m_form.outputFolderEdit;
    m_inputFileEdit = m_form.inputFileEdit;
    m_addFilesButton = m_form.addFiles;
    m_outputFolderButton = m_form.outputFolder;
    m_retryButton = m_form.retry;
    m_checkButton = m_form.check;
    m_exportButton = m_form.exportRecord;
    m_noTemplateLabel = m_form.noTemplate;
    m_statusLabel = m_form.status;
    m_batchProgress = m_form.progress;
    m_batchNotice = new vorn::BatchNotice(this);
    m_fileTable->setHorizontalHeader(new vorn::FilledHeader(m_fileTable));

    connect(m_startButton, &QPushButton::clicked, this, &CvstableDlg::OnBnClickedStart);
    connect(m_cancelButton, &QPushButton::clicked, this, &CvstableDlg::OnBnClickedCancel);
    connect(m_deleteButton, &QPushButton::clicked, this, &CvstableDlg::OnBnClickedDelete);
    connect(m_addFilesButton, &QPushButton::clicked, this, &CvstableDlg::OnBnClickedAddFiles);
    connect(m_outputFolderButton, &QPushButton::clicked, this,
            &CvstableDlg::OnBnClickedOutputFolder);
    connect(m_templateCombo, &QComboBox::activated, this, &CvstableDlg::OnCbnSelchangeTemplate);
    connect(m_retryButton, &QPushButton::clicked, this, &CvstableDlg::OnBnClickedRetry);
    connect(m_checkButton, &QPushButton::clicked, this, &CvstableDlg::OnBnClickedCheck);
    connect(m_exportButton, &QPushButton::clicked, this, &CvstableDlg::OnBnClickedExport);
    connect(m_runner, &vorn::BatchRunner::ended, this, &CvstableDlg::workerEnded);
    connect(m_form.noticeAction, &QPushButton::clicked, this, [this] {
        if (auto act = std::exchange(m_noticeAct, {})) act();
    });

    InitFileTable();
    FillTemplateCombo();
    QString gone;
    if (const QString kept = vorn::RememberedOutputFolder(&gone); !kept.isEmpty()) {
        m_outputFolderEdit->setText(QDir::toNativeSeparators(kept));
        m_outputFolder = kept;
    }
    if (!gone.isEmpty()) ShowNotice(tr("上次使用的输出文件夹已不存在：%1。请重新选择输出文件夹，否则文件将保存在源文件旁边。").arg(QDir::toNativeSeparators(gone)));
    connect(m_fileTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CvstableDlg::ShowRowReason);
    connect(m_rows, &QAbstractItemModel::dataChanged, this, &CvstableDlg::ShowRowReason);
    UpdateStartButton();
    SwallowDialogKeys(this);
    InitDropsAndRowMenu();  // after SwallowDialogKeys: Escape and Enter keep working in the menu
    m_startButton->setFocus();
}

CvstableDlg::~CvstableDlg() {
    // Last resort (see the shutdown order in batch_runner.h): the worker's notifications are
    // handled here until every worker thread has been joined.
    m_runner->Shutdown();
}

void CvstableDlg::InitFileTable() {
    m_fileTable->verticalHeader()->hide();
    m_fileTable->setShowGrid(true);
    m_fileTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_fileTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileTable->setSortingEnabled(false);
    m_fileTable->setWordWrap(false);
    // Long paths keep their file name in sight; the whole path is in the cell's tooltip.
    m_fileTable->setTextElideMode(Qt::ElideMiddle);
    m_fileTable->setItemDelegateForColumn(FileTableModel::kStatus, new vorn::StatusCellDelegate(m_fileTable));
    // One tab stop: Tab leaves the table, the arrow keys move inside it.
    m_fileTable->setTabKeyNavigation(false);
    m_fileTable->horizontalHeader()->setStretchLastSection(false);
    m_fileTable->horizontalHeader()->setSectionsClickable(false);
    // The selection is shown only while the table has the focus.
    QPalette palette = m_fileTable->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Inactive, QPalette::Text));
    m_fileTable->setPalette(palette);
    m_rows->SetAsideForeground(palette.brush(QPalette::Disabled, QPalette::Text));
    m_fileTable->setItemDelegateForColumn(FileTableModel::kOutput, new vorn::OutputCellDelegate(m_fileTable));

    const int clientWidth = m_fileTable->width() - 2 * m_fileTable->frameWidth();
    for (int column = 0; column < FileTableModel::kColumnCount; ++column) {
        m_fileTable->setColumnWidth(column, clientWidth / 6);
    }
}

void CvstableDlg::FillTemplateCombo() {
    m_templateCombo->clear();
    if (!vorn::g_plateList) return;
    // The box lists the names in the one order of template names (plate_order.h), whatever the
    // system locale, so item 0 is the template vorn-cli takes "first by name" too. It is filled
    // in one go: inserting item by item costs quadratic time.
    QStringList items;
    for (const vorn::AuthorityPlate* plate : vorn::PlatesByName(*vorn::g_plateList)) {
        items << Utf8(plate->m_name);
    }
    m_templateCombo->addItems(items);
    bool sawDefault = false;
    for (const vorn::AuthorityPlate& plate : *vorn::g_plateList) {
        if (plate.m_isDefault != 0) {
            m_templateCombo->setCurrentIndex(m_templateCombo->findText(
                Utf8(plate.m_name), Qt::MatchFixedString | Qt::MatchCaseSensitive));
            PrepareTemplate(plate);
            sawDefault = true;
        }
    }
    if (sawDefault || m_templateCombo->count() == 0) return;
    // Item 0, prepared with the first plate of its name in list order: the default plate.
    m_templateCombo->setCurrentIndex(0);
    PrepareTemplate(*vorn::DefaultPlate(*vorn::g_plateList));
}

// The name goes with the keys: the record names the plate a batch really took.
void CvstableDlg::PrepareTemplate(const vorn::AuthorityPlate& plate) {
    vorn::PrepareTemplateKeys(plate);
    m_preparedPlateName = Utf8(plate.m_name);
}

void CvstableDlg::SwallowDialogKeys(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool CvstableDlg::eventFilter(QObject* watched, QEvent* event) {
    // The menu key (or Shift+F10) on the table: the current row's menu, beside that row. Left to
    // the table, it would ask for the row under the table's middle.
    if (watched == m_fileTable && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex current = m_fileTable->currentIndex();
        if (current.isValid()) OnRowMenuRequested(m_fileTable->visualRect(current).center());
        return true;
    }
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        IsDialogKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CvstableDlg::keyPressEvent(QKeyEvent* event) {
    if (IsDialogKey(event)) return;
    QDialog::keyPressEvent(event);
}

void CvstableDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_form.Fit(size());
    PlaceNoticeAction();
}

void CvstableDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnCloseRequest();
}

void CvstableDlg::OnCloseRequest() {
    QMessageBox box(QMessageBox::NoIcon, tr("提示"), tr("你真是要退出吗?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    if (box.exec() != QMessageBox::Yes) return;
    vorn::BatchRunner::Stop();
    m_filesToAdd.clear();
    reject();
}

// Adding files and the output folder

int CvstableDlg::IsSourceListed(const QString& path) const {
    return m_rows->IsSourceListed(path) ? 1 : -1;
}

QStringList CvstableDlg::FileChooserFilters() {
    // The names as the window has always shown them; Qt's chooser matches the patterns in either
    // case, so "*.AVI" also finds movie.avi.
    return {tr("所有文件(*.*)"), tr("AVI文件(*.AVI)"), tr("WMV文件(*.WMV)"), tr("MP4文件(*.MP4)"),
            tr("RMVB文件(*.RMVB)")};
}

void CvstableDlg::AddFiles(const QStringList& paths) {
    UserMovedOn();
    // An earlier output taken in again would become name_H_H: only on purpose.
    QStringList taken, held;
    for (const QString& path : paths) (IsSourceListed(path) < 0 && IsProtectedOutput(path) ? held : taken) << path;
    TakeFiles(taken);
    if (held.isEmpty()) return;
    ShowNotice(tr("%n 个文件已是加密后的文件（例如 %1），未添加。", nullptr, static_cast<int>(held.size()))
                   .arg(QDir::toNativeSeparators(held.front())),
               tr("仍然添加"), [this, held] {
                   ClearNotice();
                   TakeFiles(held);
               });
}

void CvstableDlg::TakeFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    const bool idle = m_filesToAdd.isEmpty();
    m_filesToAdd << paths;
    if (idle) AddNextSlice();
}

void CvstableDlg::AddNextSlice() {
    if (m_filesToAdd.isEmpty()) return;
    const qsizetype count = std::min(kAddSlice, m_filesToAdd.size());
    m_rows->AddFiles(m_filesToAdd.first(count), m_outputFolder);
    m_filesToAdd.remove(0, count);
    if (!m_filesToAdd.isEmpty()) {
        QMetaObject::invokeMethod(this, "AddNextSlice", Qt::QueuedConnection);
    }
}

void CvstableDlg::DropUrls(const QList<QUrl>& urls) { AddFiles(vorn::LocalFilesOf(urls)); }

void CvstableDlg::SetOutputFolder(const QString& folder) {
    UserMovedOn();
    m_outputFolderEdit->setText(QDir::toNativeSeparators(folder));
    m_outputFolder = folder;
    if (folder.isEmpty()) return;
    vorn::RememberOutputFolder(folder);
    // The rows keep their output paths, fixed when they were added; the user hears that they
    // do, and may move them on purpose.
    const std::vector<int> elsewhere = m_rows->RowsWritingOutside(folder);
    if (elsewhere.empty()) return;
    const QString where = QDir::toNativeSeparators(QFileInfo(m_rows->Output(elsewhere.front())).path());
    ShowNotice(tr("%n 个未完成的文件仍将写到原来的位置（例如 %1），而不是新的输出文件夹。", nullptr,
                  static_cast<int>(elsewhere.size())).arg(where),
               tr("改为写到新文件夹"), [this, folder] {
                   const int moved = m_rows->MoveOutputs(m_rows->RowsWritingOutside(folder), folder);
                   ShowNotice(tr("%n 个文件将写到 %1。", nullptr, moved).arg(QDir::toNativeSeparators(folder)));
               });
}

void CvstableDlg::OnBnClickedAddFiles() {
    const QStringList paths = QFileDialog::getOpenFileNames(this, QString(), vorn::LastChooserFolder(vorn::Chooser::Files),
                                                            FileChooserFilters().join(QStringLiteral(";;")));
    if (paths.isEmpty()) return;
    vorn::SetLastChooserFolder(vorn::Chooser::Files, QFileInfo(paths.front()).path());
    AddFiles(paths);
}

void CvstableDlg::OnBnClickedOutputFolder() {
    const QString start = m_outputFolder.isEmpty() ? vorn::LastChooserFolder(vorn::Chooser::OutputFolder) : m_outputFolder;
    const QString folder = QFileDialog::getExistingDirectory(this, tr("请选择目录"), start);
    if (folder.isEmpty()) return;
    vorn::SetLastChooserFolder(vorn::Chooser::OutputFolder, folder);
    SetOutputFolder(folder);
}

void CvstableDlg::ShowNotice(const QString& text, const QString& action, std::function<void()> act) {
    QLabel* notice = m_form.notice;
    notice->setText(text);
    notice->setToolTip(text);
    notice->show();
    m_noticeAct = std::move(act);
    m_form.noticeAction->setText(action);
    m_form.noticeAction->setVisible(!action.isEmpty());
    PlaceNoticeAction();
    QAccessibleEvent event(notice, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

// The notice's action as wide as its words, its right edge at the table's.
void CvstableDlg::PlaceNoticeAction() {
    QPushButton* action = m_form.noticeAction;
    const int width = std::max(vorn::DialogUnits(*this).X(80), action->sizeHint().width());
    action->setGeometry(m_fileTable->geometry().right() + 1 - width, action->y(), width, action->height());
}

void CvstableDlg::ClearNotice() {
    m_form.notice->hide();
    m_form.noticeAction->hide();
    m_noticeAct = {};
}

// The user's next step: the last batch's outcome and the last notice have been seen.
void CvstableDlg::UserMovedOn() {
    m_batchProgress->Dismiss();
    ClearNotice();
}

void CvstableDlg::ShowRowReason() {
    const QModelIndexList selected = m_fileTable->selectionModel()->selectedRows();
    const QString reason = selected.isEmpty() ? QString() : m_rows->RowNote(selected.front().row());
    QLabel* line = m_form.rowReason;
    if (reason.isEmpty() || m_noTemplateLabel->isVisible()) {
        line->hide();
        return;
    }
    const QString name = QFileInfo(m_rows->Source(selected.front().row())).fileName();
    const QString text = tr("%1：%2").arg(name, reason);
    line->setText(line->fontMetrics().elidedText(text, Qt::ElideRight, line->width()));
    line->setToolTip(text);
    line->setAccessibleName(text);
    line->show();
}

void CvstableDlg::OnBnClickedDelete() {
    std::vector<int> rows;
    for (const QModelIndex& index : m_fileTable->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    if (rows.empty()) return;
    UserMovedOn();
    m_fileTable->clearSelection();
    m_rows->DeleteRows(std::move(rows));
}

// Drops, the row menu and the Delete key

void CvstableDlg::InitDropsAndRowMenu() {
    new vorn::FileDropFilter(m_fileTable->viewport(), this, [this](const QList<QUrl>& urls) { DropUrls(urls); });

    m_rowMenu = new QMenu(this);
    m_rowMenu->setAccessibleName(tr("文件操作"));
    m_openFolderAction = m_rowMenu->addAction(tr("打开所在文件夹"));
    m_removeRowsAction = m_rowMenu->addAction(tr("删除", "row menu"));
    m_removeRowsAction->setShortcut(QKeySequence::Delete);
    m_removeRowsAction->setShortcutContext(Qt::WidgetShortcut);
    m_fileTable->addAction(m_removeRowsAction);  // the Delete key on the table
    connect(m_removeRowsAction, &QAction::triggered, this, &CvstableDlg::OnBnClickedDelete);
    connect(m_openFolderAction, &QAction::triggered, this, [this] {
        const QString folder = m_openFolderAction->data().toString();
        if (folder.isEmpty()) return;
        const QUrl url = QUrl::fromLocalFile(folder);
        const bool opened = m_folderOpener ? m_folderOpener(url) : QDesktopServices::openUrl(url);
        if (!opened) {
            QMessageBox::warning(this, tr("提示"), tr("无法打开文件夹：%1").arg(folder));
        }
    });
    m_fileTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_fileTable, &QWidget::customContextMenuRequested, this,
            &CvstableDlg::OnRowMenuRequested);
}

void CvstableDlg::OnRowMenuRequested(const QPoint& pos) {
    const QModelIndex index = m_fileTable->indexAt(pos);
    if (!index.isValid() || m_rows->IsSetAside(index.row())) return;
    // As in a file manager: a right click on an unselected row makes it the selection.
    if (!m_fileTable->selectionModel()->isRowSelected(index.row(), QModelIndex())) {
        m_fileTable->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    const QString folder = QFileInfo(m_rows->Output(index.row())).absolutePath();
    m_openFolderAction->setData(folder);
    m_openFolderAction->setEnabled(QFileInfo(folder).isDir());
    m_rowMenu->popup(m_fileTable->viewport()->mapToGlobal(pos));
}

// Template selection and the batch

void CvstableDlg::OnCbnSelchangeTemplate() {
    const int index = m_templateCombo->currentIndex();
    if (index < 0 || !vorn::g_plateList) return;
    const std::string name = m_templateCombo->itemText(index).toStdString();
    for (const vorn::AuthorityPlate& plate : *vorn::g_plateList) {
        if (plate.m_name == name) PrepareTemplate(plate);
    }
}

void CvstableDlg::UpdateStartButton() {
    // Without a template there is nothing to mark the files with: no batch, and the reason
    // where the user looks.
    const bool idle = !m_rows->IsBatchRunning();
    const bool templated = m_templateCombo->count() > 0;
    m_startButton->setEnabled(idle && templated);
    m_retryButton->setEnabled(idle && templated);
    m_checkButton->setEnabled(idle && templated);  // outputs are read back with the list's templates
    m_exportButton->setEnabled(idle);
    // A grey button says why it is grey.
    const QString busy = m_checking ? tr("正在校验：结束或取消后才能使用。") : tr("正在加密：本批结束或取消后才能使用。");
    const QString whyNot = !idle ? busy : !templated ? vorn::NoTemplateText() : QString();
    const auto tell = [&](QPushButton* button, const QString& what) {
        button->setToolTip(whyNot);
        button->setAccessibleDescription(whyNot.isEmpty() ? what : whyNot);
    };
    tell(m_startButton, tr("加密列表中尚未完成的文件"));
    tell(m_retryButton, tr("重新加密失败或已停止的文件：选中的，未选中时全部"));
    tell(m_checkButton, tr("解密已完成的文件并与源文件比较：选中的，未选中时全部"));
    m_exportButton->setToolTip(idle ? QString() : busy);
    m_exportButton->setAccessibleDescription(idle ? tr("将每个文件的加密和校验结果保存为 CSV 或 JSON Lines 文件") : busy);
    m_noTemplateLabel->setVisible(!templated);
}

std::vector<int> CvstableDlg::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : m_fileTable->selectionModel()->selectedRows()) rows.push_back(index.row());
    return rows;
}

void CvstableDlg::OnBnClickedStart() { StartBatch(nullptr); }

void CvstableDlg::OnBnClickedRetry() {
    if (m_rows->IsBatchRunning()) return;
    const std::vector<int> rows = m_rows->RowsToRetry(SelectedRows());
    if (!rows.empty()) StartBatch(&rows);
}

void CvstableDlg::StartBatch(const std::vector<int>* onlyRows) {
    if (m_rows->IsBatchRunning() || m_templateCombo->count() == 0) return;
    ClearNotice();
    // As ever, the worker is started and ends at once; the user hears why nothing happened.
    if (m_rows->rowCount() == 0) ShowNotice(tr("列表中没有文件：请先用“浏览...”添加文件，或把文件拖到列表中。"));
    m_withdrawnJob = -1;
    m_checking = false;
    m_flushingJob = -1;
    const vorn::BatchKeys keys = vorn::TakeBatchKeys();
    m_batchProgress->Begin(m_rows->BeginBatch(onlyRows, keys.trailer.templateNumber, m_preparedPlateName,
                                              QDateTime::currentDateTime()));
    UpdateStartButton();
    m_cancelButton->setEnabled(true);
    m_batchDone = m_batchFailed = 0;
    if (!m_runner->Start(keys)) {
        // No worker: back to idle, as if the batch had ended at once.
        m_rows->EndBatch();
        m_batchProgress->Abandon();
        UpdateStartButton();
        m_cancelButton->setEnabled(true);
    }
}

void CvstableDlg::OnBnClickedCheck() {
    if (m_rows->IsBatchRunning() || !vorn::g_plateList || m_templateCombo->count() == 0) return;
    const std::vector<int> rows = m_rows->RowsToCheck(SelectedRows());
    if (rows.empty()) return;
    std::vector<int64_t> sizes;
    std::vector<vorn::CheckJob> jobs = m_rows->BeginCheck(rows, sizes);
    ClearNotice();
    m_checking = true;
    m_statusBeforeCheck = m_statusLabel->text();
    m_flushingJob = -1;
    m_batchDone = m_batchFailed = 0;
    m_batchProgress->Begin(sizes);
    UpdateStartButton();
    m_cancelButton->setEnabled(true);
    if (!m_runner->StartCheck(std::move(jobs), *vorn::g_plateList)) {
        m_checking = false;
        m_rows->EndBatch();
        m_batchProgress->Abandon();
        UpdateStartButton();
    }
}

void CvstableDlg::OnBnClickedExport() {
    QString filter;
    const QString csv = tr("CSV 文件 (*.csv)"), json = tr("JSON Lines 文件 (*.jsonl)");
    QString folder = vorn::LastChooserFolder(vorn::Chooser::Record);
    if (folder.isEmpty()) folder = m_outputFolder;
    // Named for when it was made, so that one record does not take another's name.
    const QString name = tr("加密记录-%1.csv").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path = QFileDialog::getSaveFileName(this, tr("导出记录"), folder.isEmpty() ? name : QDir(folder).filePath(name),
                                                      csv + QStringLiteral(";;") + json, &filter);
    if (path.isEmpty()) return;
    vorn::SetLastChooserFolder(vorn::Chooser::Record, QFileInfo(path).path());
    const bool jsonLines = filter == json || path.endsWith(QStringLiteral(".jsonl"), Qt::CaseInsensitive);
    if (const QString problem = ExportRecord(path, jsonLines); !problem.isEmpty()) {
        QMessageBox::warning(this, tr("提示"), tr("无法保存记录 %1：%2").arg(path, problem));
    }
}

QString CvstableDlg::ExportRecord(const QString& path, bool jsonLines) {
    const std::vector<vorn::RowRecord> records = m_rows->Records();
    const QString problem =
        vorn::WriteFileDurably(path, jsonLines ? vorn::RecordJsonLines(records) : vorn::RecordCsv(records));
    if (problem.isEmpty()) {
        ShowNotice(tr("已保存 %n 个文件的记录：%1", nullptr, static_cast<int>(records.size())).arg(QDir::toNativeSeparators(path)));
    }
    return problem;
}

void CvstableDlg::OnBnClickedCancel() {
    if (m_rows->IsBatchRunning()) m_cancelButton->setEnabled(false);
    if (!m_cancelButton->isEnabled()) m_cancelButton->setToolTip(tr("正在停止：当前文件停止后按钮恢复。"));
    // A flush cannot be cut short: the user hears that the stop waits for it.
    if (m_flushingJob >= 0) m_batchProgress->SetNote(vorn::StopAfterFlushText());
    vorn::BatchRunner::Stop();
}

// The check's notifications: each row hears how its output was found.
long CvstableDlg::OnCheckNotify(int code, int value) {
    switch (code) {
        case vorn::JN_JOB_STARTED:
            m_rows->CheckStarted(value);
            m_batchProgress->Figures().JobStarted(value);
            break;
        case vorn::JN_PROGRESS:
            m_statusLabel->setText(vorn::CheckingPercentText(value));
            m_rows->JobPercent(value);
            m_batchProgress->Figures().JobPercent(value);
            break;
        case vorn::JN_JOB_DONE:
        case vorn::JN_JOB_FAILED: {
            const vorn::OutputCheck& check = m_runner->CheckResult(value);
            m_rows->CheckEnded(value, check);
            if (check.status == vorn::OutputCheck::Status::Stopped) {
                m_batchProgress->Figures().JobStopped(value);
            } else {
                m_batchProgress->Figures().JobEnded(value, check.ok());
            }
            ++(check.ok() ? m_batchDone : m_batchFailed);
            break;
        }
        default: return 1;
    }
    m_batchProgress->Changed();
    return 1;
}

// The batch has ended: rows deleted meanwhile go, and rows it held may be renamed again.
void CvstableDlg::EndBatch() {
    m_withdrawnJob = -1;
    m_flushingJob = -1;
    // The label tells of the encryption; a check only borrows it while it runs.
    if (std::exchange(m_checking, false)) m_statusLabel->setText(m_statusBeforeCheck);
    m_batchProgress->End(m_rows->EndBatch());
    UpdateStartButton();
}

long CvstableDlg::OnWorkerNotify(int code, const int* value) {
    const int v = value ? *value : 0;
    long answer = 1;
    // Job codes go to the row the job was made from, wherever it is now (or nowhere).
    if (m_checking && code != vorn::JN_ENABLE_START && code != vorn::JN_ENABLE_CANCEL) {
        answer = OnCheckNotify(code, v);
        if (isVisible()) repaint();
        emit workerNotified(code, v);
        return answer;
    }
    switch (code) {
        case vorn::JN_ENABLE_START: {
            const bool wasCheck = m_checking;  // the notice tells of encryption only
            EndBatch();
            // The batch has ended (Start cannot begin another before this), so the counts are
            // this batch's.
            const int done = std::exchange(m_batchDone, 0), failed = std::exchange(m_batchFailed, 0);
            if (!wasCheck && done + failed > 0 && isVisible() && !isActiveWindow()) {
                const QString text = vorn::BatchNoticeText(done, failed);
                if (m_batchNotifier) m_batchNotifier(text);
                else m_batchNotice->Show(text, m_fileTable);
            }
            break;
        }
        case vorn::JN_ENABLE_CANCEL:
            m_cancelButton->setEnabled(true);
            m_cancelButton->setToolTip(QString());
            break;
        case vorn::JN_JOB_FLUSHING:
            m_flushingJob = v;
            m_rows->JobFlushing(v);
            // After Cancel the file is dropped once its flush ends, and the panel says so.
            m_batchProgress->SetNote(m_cancelButton->isEnabled() ? vorn::FlushingText() : vorn::StopAfterFlushText());
            break;
        case vorn::JN_JOB_DONE:
            // A group's files are flushed together: the note goes with the last one announced.
            if (m_flushingJob == v) {
                m_flushingJob = -1;
                if (m_cancelButton->isEnabled()) m_batchProgress->SetNote(QString());
            }
            m_rows->JobDone(v);
            m_batchProgress->Figures().JobEnded(v, true);
            m_batchProgress->Changed();
            ++m_batchDone;
            break;
        case vorn::JN_JOB_FAILED: {
            if (m_flushingJob == v) {  // as for JN_JOB_DONE
                m_flushingJob = -1;
                if (m_cancelButton->isEnabled()) m_batchProgress->SetNote(QString());
            }
            const bool withdrawn = std::exchange(m_withdrawnJob, -1) == v;
            if (vorn::g_lastFailReason == vorn::FailReason::Stopped && !withdrawn) {
                m_batchProgress->Figures().JobStopped(v);
            } else {
                m_batchProgress->Figures().JobEnded(v, false);
            }
            m_batchProgress->Changed();
            m_rows->JobFailed(v, vorn::g_lastFailReason, withdrawn);
            ++m_batchFailed;
            break;
        }
        case vorn::JN_JOB_STARTED:
            // A file listed as a source since Start is never written over: the job is withdrawn.
            if (!m_rows->JobStarted(v)) {
                m_withdrawnJob = v;
                answer = vorn::JN_WITHDRAW_JOB;
                break;
            }
            m_batchProgress->Figures().JobStarted(v);
            m_batchProgress->Changed();
            break;
        case vorn::JN_PROGRESS:
            m_statusLabel->setText(QString::asprintf("%d%%", v));
            m_rows->JobPercent(v);
            m_batchProgress->Figures().JobPercent(v);
            m_batchProgress->Changed();
            break;
        default: break;
    }
    if (isVisible()) repaint();
    emit workerNotified(code, v);
    return answer;
}
