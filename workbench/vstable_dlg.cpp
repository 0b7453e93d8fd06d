#include "workbench/vstable_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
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
#include "shell/accessible_text.h"
#include "shell/app_icon.h"
#include "shell/dialog_units.h"
#include "templates/authority_plate.h"
#include "workbench/batch_notice.h"
#include "workbench/batch_progress_panel.h"
#include "workbench/batch_record.h"
#include "workbench/remembered_settings.h"
#include "workbench/dropped_files.h"
#include "workbench/file_table_cells.h"
#include "workbench/workbench_texts.h"

namespace {

using vorn::FileTableModel;

constexpr qsizetype kAddSlice = 2000;             // files taken in at once before the loop runs

QString FileFilter() {
    return CvstableDlg::tr("所有文件(*)") + QStringLiteral(";;") + CvstableDlg::tr("AVI文件(*.AVI *.avi)") +
           QStringLiteral(";;") + CvstableDlg::tr("WMV文件(*.WMV *.wmv)") + QStringLiteral(";;") +
           CvstableDlg::tr("MP4文件(*.MP4 *.mp4)") + QStringLiteral(";;") +
           CvstableDlg::tr("RMVB文件(*.RMVB *.rmvb)");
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
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    const vorn::DialogUnits du(*this);

    // `key` is the button's Alt mnemonic unless its (translated) text marks one of its own; the
    // Chinese texts carry none, so the key works there without an underlined letter.
    auto button = [&](const QString& text, QRect rect, Qt::Key key) {
        auto* b = new QPushButton(text, this);
        b->setGeometry(rect);
        b->setAutoDefault(false);
        if (QKeySequence::mnemonic(text).isEmpty()) b->setShortcut(QKeySequence(Qt::ALT | key));
        return b;
    };
    auto label = [&](const QString& text, QRect rect) {
        auto* l = new QLabel(text, this);
        l->setGeometry(rect);
        return l;
    };

    // Controls in tab order.
    m_startButton = button(tr("开始"), du.Rect(166, 318, 50, 14), Qt::Key_S);
    m_cancelButton = button(tr("取消"), du.Rect(236, 318, 50, 14), Qt::Key_C);
    m_deleteButton = button(tr("删除"), du.Rect(96, 318, 50, 14), Qt::Key_D);
    m_fileTable = new QTableView(this);
    m_fileTable->setModel(m_rows);
    m_fileTable->setGeometry(du.Rect(19, 96, 578, 212));
    m_templateCombo = new QComboBox(this);
    m_templateCombo->setEditable(true);
    m_templateCombo->setInsertPolicy(QComboBox::NoInsert);
    m_templateCombo->setGeometry(du.X(72), du.Y(25), du.X(240),
                                 m_templateCombo->sizeHint().height());
    m_outputFolderEdit = new QLineEdit(this);
    m_outputFolderEdit->setGeometry(du.Rect(72, 48, 240, 14));
    m_inputFileEdit = new QLineEdit(this);
    m_inputFileEdit->setGeometry(du.Rect(72, 68, 240, 14));
    m_addFilesButton = button(tr("浏览..."), du.Rect(337, 68, 50, 14), Qt::Key_B);
    m_outputFolderButton = button(tr("浏览...", "output folder"), du.Rect(337, 48, 50, 14), Qt::Key_O);
    m_retryButton = button(tr("重试"), du.Rect(296, 318, 50, 14), Qt::Key_R);
    m_checkButton = button(tr("校验"), du.Rect(356, 318, 50, 14), Qt::Key_V);
    m_exportButton = button(tr("导出记录..."), du.Rect(416, 318, 70, 14), Qt::Key_E);
    m_noTemplateLabel = label(vorn::NoTemplateText(), du.Rect(19, 85, 578, 9));
    m_noTemplateLabel->setWordWrap(false);
    QLabel* outputLabel = label(tr("输出文件夹:"), du.Rect(19, 49, 44, 8));
    QLabel* inputLabel = label(tr("输入文件:"), du.Rect(19, 71, 36, 8));
    QLabel* templateLabel = label(tr("权限模版:"), du.Rect(19, 28, 36, 8));
    QLabel* statusCaption = label(tr("状态:"), du.Rect(497, 318, 20, 8));
    m_statusLabel = label(tr("就绪"), du.Rect(523, 318, 17, 8));
    // A label whose text is wider than its place (another font, another language) grows to the
    // right, up to the control it names.
    const auto fitLabel = [&](QLabel* l, int right) {
        const int wanted = l->fontMetrics().horizontalAdvance(l->text()) + 2;
        l->resize(std::max(l->width(), std::min(wanted, right - l->x())), l->height());
    };
    fitLabel(outputLabel, m_outputFolderEdit->x() - du.X(2));
    fitLabel(inputLabel, m_inputFileEdit->x() - du.X(2));
    fitLabel(templateLabel, m_templateCombo->x() - du.X(2));
    fitLabel(statusCaption, m_statusLabel->x() - du.X(1));
    // Wide enough for "100%" and "就绪" in any language; nothing lies to its right.
    m_statusLabel->resize(std::max({m_statusLabel->width(),
                                    m_statusLabel->fontMetrics().horizontalAdvance("100%") + 2,
                                    m_statusLabel->fontMetrics().horizontalAdvance(m_statusLabel->text()) + 2}),
                          m_statusLabel->height());
    outputLabel->setBuddy(m_outputFolderEdit);
    inputLabel->setBuddy(m_inputFileEdit);
    templateLabel->setBuddy(m_templateCombo);

    // What a screen reader says. A control's name starts with what it shows, without the Alt
    // key's marker, so speech control finds it by its visible words: the buttons keep Qt's
    // default name (their text), the two "浏览..." add what they choose after it.
    m_startButton->setAccessibleDescription(tr("加密列表中尚未完成的文件"));
    m_cancelButton->setAccessibleDescription(tr("停止正在进行的加密"));
    m_deleteButton->setAccessibleDescription(tr("从列表中删除选中的文件"));
    m_retryButton->setAccessibleDescription(tr("重新加密失败或已停止的文件：选中的，未选中时全部"));
    m_checkButton->setAccessibleDescription(tr("解密已完成的文件并与源文件比较：选中的，未选中时全部"));
    m_exportButton->setAccessibleDescription(tr("将每个文件的加密和校验结果保存为 CSV 或 JSON Lines 文件"));
    m_addFilesButton->setAccessibleName(
        tr("%1，选择要加密的文件").arg(vorn::WithoutMnemonic(m_addFilesButton->text())));
    m_outputFolderButton->setAccessibleName(
        tr("%1，选择输出文件夹").arg(vorn::WithoutMnemonic(m_outputFolderButton->text())));
    m_fileTable->setAccessibleName(tr("文件列表"));
    m_fileTable->setAccessibleDescription(tr("要加密的文件，每行一个：名称、大小、源文件、加密后文件名和状态"));
    m_templateCombo->setAccessibleName(tr("权限模版"));
    m_outputFolderEdit->setAccessibleName(tr("输出文件夹"));
    m_inputFileEdit->setAccessibleName(tr("输入文件"));
    m_statusLabel->setAccessibleDescription(tr("当前文件的加密进度"));

    // The whole batch's progress, beside the folder and file rows where the layout leaves room.
    m_batchProgress = new vorn::BatchProgressPanel(this);
    // Down to the table, so that a longer note (a stop that waits for the disk) has two lines; the
    // line that says there is no template shares that room, but never shows during a batch.
    m_batchProgress->setGeometry(du.Rect(400, 48, 197, 46));
    m_batchNotice = new vorn::BatchNotice(this);

    QWidget* tabOrder[] = {m_startButton,     m_cancelButton,     m_deleteButton,
                           m_fileTable,       m_templateCombo,    m_outputFolderEdit,
                           m_inputFileEdit,   m_addFilesButton,   m_outputFolderButton,
                           // after the window's own stops, which keep their order
                           m_retryButton,     m_checkButton,      m_exportButton};
    for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    setFixedSize(du.X(634), du.Y(349));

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

    InitFileTable();
    FillTemplateCombo();
    SetOutputFolder(vorn::RememberedOutputFolder());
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

    const int clientWidth = m_fileTable->width() - 2 * m_fileTable->frameWidth();
    const QList<int> remembered = vorn::RememberedColumnWidths(FileTableModel::kColumnCount);
    for (int column = 0; column < FileTableModel::kColumnCount; ++column) {
        m_fileTable->setColumnWidth(column, remembered.isEmpty() ? clientWidth / 6 : remembered[column]);
    }
    // The widths the user gives the columns come back at the next start.
    connect(m_fileTable->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        QList<int> widths;
        for (int column = 0; column < FileTableModel::kColumnCount; ++column) widths << m_fileTable->columnWidth(column);
        vorn::RememberColumnWidths(widths);
    });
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
            vorn::PrepareTemplateKeys(plate);
            sawDefault = true;
        }
    }
    if (sawDefault || m_templateCombo->count() == 0) return;
    // Item 0, prepared with the first plate of its name in list order: the default plate.
    m_templateCombo->setCurrentIndex(0);
    vorn::PrepareTemplateKeys(*vorn::DefaultPlate(*vorn::g_plateList));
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

void CvstableDlg::AddFiles(const QStringList& paths) {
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
    m_outputFolderEdit->setText(QDir::toNativeSeparators(folder));
    m_outputFolder = folder;
    if (!folder.isEmpty()) vorn::RememberOutputFolder(folder);
}

void CvstableDlg::OnBnClickedAddFiles() {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, QString(), QString(), FileFilter());
    if (!paths.isEmpty()) AddFiles(paths);
}

void CvstableDlg::OnBnClickedOutputFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, tr("请选择目录"));
    if (!folder.isEmpty()) SetOutputFolder(folder);
}

void CvstableDlg::OnBnClickedDelete() {
    std::vector<int> rows;
    for (const QModelIndex& index : m_fileTable->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    if (rows.empty()) return;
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
        if (plate.m_name == name) vorn::PrepareTemplateKeys(plate);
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
    m_startButton->setToolTip(templated ? QString() : vorn::NoTemplateText());
    m_startButton->setAccessibleDescription(templated ? tr("加密列表中尚未完成的文件") : vorn::NoTemplateText());
    m_retryButton->setToolTip(templated ? QString() : vorn::NoTemplateText());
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
    m_withdrawnJob = -1;
    m_checking = false;
    m_flushingJob = -1;
    const vorn::BatchKeys keys = vorn::TakeBatchKeys();
    m_batchProgress->Begin(m_rows->BeginBatch(onlyRows, keys.trailer.templateNumber, m_templateCombo->currentText()));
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
    m_checking = true;
    m_flushingJob = -1;
    m_batchDone = m_batchFailed = 0;
    m_batchProgress->Begin(sizes);
    UpdateStartButton();
    m_cancelButton->setEnabled(true);
    if (!m_runner->StartCheck(std::move(jobs), *vorn::g_plateList)) {
        m_rows->EndBatch();
        m_batchProgress->Abandon();
        UpdateStartButton();
    }
}

void CvstableDlg::OnBnClickedExport() {
    QString filter;
    const QString csv = tr("CSV 文件 (*.csv)"), json = tr("JSON Lines 文件 (*.jsonl)");
    const QString folder = m_outputFolder.isEmpty() ? QString() : m_outputFolder + QStringLiteral("/");
    QString path = QFileDialog::getSaveFileName(this, tr("导出记录"), folder + QStringLiteral("record.csv"),
                                                csv + QStringLiteral(";;") + json, &filter);
    if (path.isEmpty()) return;
    const bool jsonLines = filter == json || path.endsWith(QStringLiteral(".jsonl"), Qt::CaseInsensitive);
    if (const QString problem = ExportRecord(path, jsonLines); !problem.isEmpty()) {
        QMessageBox::warning(this, tr("提示"), tr("无法保存记录 %1：%2").arg(path, problem));
    }
}

QString CvstableDlg::ExportRecord(const QString& path, bool jsonLines) {
    const std::vector<vorn::RowRecord> records = m_rows->Records();
    return vorn::WriteFileDurably(path, jsonLines ? vorn::RecordJsonLines(records) : vorn::RecordCsv(records));
}

void CvstableDlg::OnBnClickedCancel() {
    if (m_rows->IsBatchRunning()) m_cancelButton->setEnabled(false);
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
    m_checking = false;
    m_rows->EndBatch();
    m_batchProgress->End();
    UpdateStartButton();
}

// The whole window is painted at once when a notification comes a frame or more after the last
// such paint; otherwise what the notification changed is painted by the event loop, as each
// widget asks for it. Painting the whole window for each of a small file's notifications held
// the worker (which waits for each) to a few files a second.
void CvstableDlg::ShowNotified() {
    constexpr qint64 kFrameMs = 40;
    if (!isVisible() || (m_sinceRepaint.isValid() && m_sinceRepaint.elapsed() < kFrameMs)) return;
    repaint();
    m_sinceRepaint.start();
}

long CvstableDlg::OnWorkerNotify(int code, const int* value) {
    const int v = value ? *value : 0;
    long answer = 1;
    // Job codes go to the row the job was made from, wherever it is now (or nowhere).
    if (m_checking && code != vorn::JN_ENABLE_START && code != vorn::JN_ENABLE_CANCEL) {
        answer = OnCheckNotify(code, v);
        ShowNotified();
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
        case vorn::JN_ENABLE_CANCEL: m_cancelButton->setEnabled(true); break;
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
    ShowNotified();
    emit workerNotified(code, v);
    return answer;
}
