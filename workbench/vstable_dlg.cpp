#include "vstable_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "accessible_text.h"
#include "app_icon.h"
#include "authority_plate.h"
#include "batch_progress_panel.h"
#include "batch_worker.h"
#include "dialog_units.h"
#include "dropped_files.h"
#include "file_table_cells.h"
#include "output_naming.h"
#include "plate_order.h"
#include "template_keys.h"
#include "workbench_texts.h"

namespace {

enum Column { kColName = 0, kColSize, kColSource, kColOutput, kColStatus, kColumnCount };

constexpr int kNoticeMs = 10000;  // how long the finished-batch notice stays
using vorn::kCellNoteRole;
using vorn::kRowIdRole;
using vorn::kSetAsideRole;
using vorn::kStatusRole;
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

// Carries the worker's notifications into the window's thread and waits there until each one
// has been handled, so the worker's `value` pointer stays valid for the handler.
//
// Everything that crosses threads goes through this bridge's own mutex; the queued call carries
// no data. Qt's blocking queued call would do the same, but its hand-over synchronises inside Qt
// (futexes a thread checker cannot see), which hid real races among false ones.
class CvstableDlg::NotifyBridge : public vorn::JobNotifyTarget {
public:
    explicit NotifyBridge(CvstableDlg* dialog) : m_dialog(dialog) {}

    long SendJobNotify(int code, const int* value) override {
        std::unique_lock lock(m_mutex);
        // One notification at a time: an ending worker and the next batch's may overlap.
        m_free.wait(lock, [&] { return !m_pending; });
        m_pending = true;
        m_handled = false;
        m_code = code;
        m_value = value;
        lock.unlock();
        QMetaObject::invokeMethod(m_dialog, "HandleWorkerNotify", Qt::QueuedConnection);
        lock.lock();
        m_done.wait(lock, [&] { return m_handled; });
        const long result = m_result;
        m_pending = false;
        lock.unlock();
        m_free.notify_one();
        return result;
    }

    // On the window's thread.
    void HandlePending() {
        std::unique_lock lock(m_mutex);
        if (!m_pending || m_handled) return;
        const int code = m_code;
        const int* value = m_value;
        lock.unlock();
        // The worker waits until m_handled is set, so `value` stays valid meanwhile.
        const long result = m_dialog->OnWorkerNotify(code, value);
        lock.lock();
        m_result = result;
        m_handled = true;
        lock.unlock();
        m_done.notify_all();
    }

    // The worker's last act: report that its thread body has returned.
    void ThreadEnding(std::thread::id id) {
        {
            const std::lock_guard lock(m_mutex);
            m_ended.push_back(id);
        }
        QMetaObject::invokeMethod(m_dialog, "ReapEndedWorkers", Qt::QueuedConnection);
    }

    std::vector<std::thread::id> TakeEnded() {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_ended, {});
    }

private:
    CvstableDlg* m_dialog;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::condition_variable m_free;
    bool m_pending = false;
    bool m_handled = false;
    int m_code = 0;
    const int* m_value = nullptr;
    long m_result = 0;
    std::vector<std::thread::id> m_ended;
};

CvstableDlg::CvstableDlg(QWidget* parent)
    : QDialog(parent), m_notifyBridge(std::make_unique<NotifyBridge>(this)) {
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
    m_fileTable = new QTableWidget(this);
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
    m_batchProgress->setGeometry(du.Rect(400, 48, 197, 34));

    QWidget* tabOrder[] = {m_startButton,     m_cancelButton,     m_deleteButton,
                           m_fileTable,       m_templateCombo,    m_outputFolderEdit,
                           m_inputFileEdit,   m_addFilesButton,   m_outputFolderButton};
    for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    setFixedSize(du.X(634), du.Y(349));

    connect(m_startButton, &QPushButton::clicked, this, &CvstableDlg::OnBnClickedStart);
    connect(m_cancelButton, &QPushButton::clicked, this, &CvstableDlg::OnBnClickedCancel);
    connect(m_deleteButton, &QPushButton::clicked, this, &CvstableDlg::OnBnClickedDelete);
    connect(m_addFilesButton, &QPushButton::clicked, this, &CvstableDlg::OnBnClickedAddFiles);
    connect(m_outputFolderButton, &QPushButton::clicked, this,
            &CvstableDlg::OnBnClickedOutputFolder);
    connect(m_templateCombo, &QComboBox::activated, this, &CvstableDlg::OnCbnSelchangeTemplate);

    InitFileTable();
    FillTemplateCombo();
    UpdateStartButton();
    SwallowDialogKeys(this);
    InitDropsAndRowMenu();  // after SwallowDialogKeys: Escape and Enter keep working in the menu
    m_startButton->setFocus();
}

CvstableDlg::~CvstableDlg() {
    // Last resort (see the shutdown order in the header): keep handling the worker's
    // notifications until every worker thread has been joined.
    if (!m_workerThreads.empty()) vorn::g_stopRequested.store(true);
    while (!m_workerThreads.empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The table outlives this object's members; its model must not reach them any more.
    m_fileTable->model()->disconnect(this);
}

void CvstableDlg::InitFileTable() {
    m_fileTable->setColumnCount(kColumnCount);
    m_fileTable->setHorizontalHeaderLabels({tr("文件名称"), tr("大小"), tr("源文件"),
                                            tr("加密后文件名"), tr("状态")});
    for (int column = 0; column < kColumnCount; ++column) {
        m_fileTable->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    m_fileTable->verticalHeader()->hide();
    m_fileTable->setShowGrid(true);
    m_fileTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_fileTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileTable->setSortingEnabled(false);
    m_fileTable->setWordWrap(false);
    // Long paths keep their file name in sight; the whole path is in the cell's tooltip.
    m_fileTable->setTextElideMode(Qt::ElideMiddle);
    m_fileTable->setItemDelegateForColumn(kColStatus, new vorn::StatusCellDelegate(m_fileTable));
    // One tab stop: Tab leaves the table, the arrow keys move inside it.
    m_fileTable->setTabKeyNavigation(false);
    // However rows go (Delete, the row menu, a batch's end), their paths go with them.
    connect(m_fileTable->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { ForgetRows(first, last); });
    m_fileTable->horizontalHeader()->setStretchLastSection(false);
    m_fileTable->horizontalHeader()->setSectionsClickable(false);
    // The selection is shown only while the table has the focus.
    QPalette palette = m_fileTable->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Inactive, QPalette::Text));
    m_fileTable->setPalette(palette);

    const int clientWidth = m_fileTable->width() - 2 * m_fileTable->frameWidth();
    for (int column = 0; column < kColumnCount; ++column) {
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
    if (watched == m_fileTable->viewport()) {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop: {
                // Always a copy: accepting a move would let the file manager delete the sources.
                // Not while a question or chooser of this window waits for an answer.
                auto* drop = static_cast<QDropEvent*>(event);
                const QWidget* modal = QApplication::activeModalWidget();
                if (!vorn::HasLocalFileUrls(drop->mimeData()) ||
                    !(drop->possibleActions() & Qt::CopyAction) || (modal && modal != this)) {
                    drop->ignore();
                    return true;
                }
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                if (event->type() == QEvent::Drop) DropUrls(drop->mimeData()->urls());
                return true;
            }
            default: break;
        }
    }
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
    vorn::g_stopRequested.store(true);
    m_filesToAdd.clear();
    reject();
}

// Adding files and the output folder

int CvstableDlg::IsSourceListed(const QString& path) const {
    return m_rowPaths.HasSource(path) ? 1 : -1;
}

QString CvstableDlg::RowStatus(int row) const {
    return m_fileTable->item(row, kColStatus)->data(kStatusRole).toString();
}

quint64 CvstableDlg::RowId(int row) const {
    return m_fileTable->item(row, kColName)->data(kRowIdRole).toULongLong();
}

// Rows are only ever appended, each with a larger identity, so the table is sorted by it.
int CvstableDlg::RowOfId(quint64 id) const {
    int low = 0, high = m_fileTable->rowCount() - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const quint64 at = RowId(mid);
        if (at == id) return mid;
        if (at < id) low = mid + 1;
        else high = mid - 1;
    }
    return -1;
}

// The output path for `source` that names no row's source or output, nor the source itself.
QString CvstableDlg::FreeOutputPath(const QString& source, const QString& folder) const {
    const std::string sourcePath = source.toStdString();
    return Utf8(vorn::DistinctOutputPath(
        sourcePath, folder.toStdString(), [&](const std::string& candidate) {
            return candidate == sourcePath || m_rowPaths.IsTaken(Utf8(candidate));
        }));
}

void CvstableDlg::RenameOutput(int row, const QString& folder) {
    QTableWidgetItem* output = m_fileTable->item(row, kColOutput);
    const QString renamed = FreeOutputPath(m_fileTable->item(row, kColSource)->text(), folder);
    m_rowPaths.ChangeOutput(RowId(row), output->text(), renamed);
    output->setText(renamed);
    SetCellNote(row, kColOutput, output->data(kCellNoteRole).toString());
}

// Once the batch no longer holds them, rows that would write onto a file listed as a source
// (added while they were in the batch) get another name in the same folder.
void CvstableDlg::RenameOutputsOverSources() {
    for (int row = 0; row < m_fileTable->rowCount(); ++row) {
        const QString output = m_fileTable->item(row, kColOutput)->text();
        if (m_rowPaths.HasSource(output) && !m_batch.IsPending(RowId(row)) &&
            RowStatus(row) != Utf8(vorn::kStatusDone)) {
            RenameOutput(row, QFileInfo(output).path());
        }
    }
}

void CvstableDlg::ForgetRows(int first, int last) {
    for (int row = first; row <= last; ++row) {
        const QTableWidgetItem* name = m_fileTable->item(row, kColName);
        if (!name) continue;  // not filled in yet
        if (name->data(kSetAsideRole).toBool()) --m_rowsSetAside;
        m_rowPaths.Remove(RowId(row), m_fileTable->item(row, kColSource)->text(),
                          m_fileTable->item(row, kColOutput)->text());
    }
}

void CvstableDlg::AddFiles(const QStringList& paths) {
    const bool idle = m_filesToAdd.isEmpty();
    m_filesToAdd << paths;
    if (idle) AddNextSlice();
}

void CvstableDlg::AddNextSlice() {
    if (m_filesToAdd.isEmpty()) return;
    const qsizetype count = std::min(kAddSlice, m_filesToAdd.size());
    const QStringList slice = m_filesToAdd.first(count);
    AddFilesNow(slice);
    m_filesToAdd.remove(0, count);
    if (!m_filesToAdd.isEmpty()) {
        QMetaObject::invokeMethod(this, "AddNextSlice", Qt::QueuedConnection);
    }
}

void CvstableDlg::AddFilesNow(const QStringList& paths) {
    using Cells = std::array<QString, kColumnCount>;
    const quint64 firstId = m_nextRowId;
    std::vector<Cells> added;  // new rows, not yet in the table
    m_rowPaths.Reserve(m_fileTable->rowCount() + paths.size());
    for (const QString& source : paths) {
        if (m_rowPaths.HasSource(source)) continue;
        const QFileInfo info(source);
        const QString sizeText =
            info.exists() ? QString::asprintf("%lld bytes", static_cast<long long>(info.size()))
                          : QString();
        const QString output = FreeOutputPath(source, m_outputFolder);
        const quint64 id = m_nextRowId++;
        m_rowPaths.Add(id, source, output);
        added.push_back({Utf8(vorn::FileNameOf(source.toStdString())), sizeText, source, output,
                         vorn::StatusText(vorn::kStatusWaiting)});

        // A row that would still write onto the new source gets another name, unless its file
        // is written or it belongs to the running batch (whose job writes the path it shows).
        for (const quint64 other : m_rowPaths.RowsWithOutput(source)) {
            if (other >= firstId) {
                Cells& cells = added[other - firstId];
                const QString renamed = FreeOutputPath(cells[kColSource], QFileInfo(source).path());
                m_rowPaths.ChangeOutput(other, source, renamed);
                cells[kColOutput] = renamed;
                continue;
            }
            const int row = RowOfId(other);
            if (row < 0 || m_batch.IsPending(other) ||
                RowStatus(row) == Utf8(vorn::kStatusDone)) {
                continue;
            }
            RenameOutput(row, QFileInfo(source).path());
        }
    }
    if (added.empty()) return;

    // All rows in one go, with the view's updates held back: row by row, every insertion
    // makes the view and its headers do work that grows with the table.
    m_fileTable->setUpdatesEnabled(false);
    const int firstRow = m_fileTable->rowCount();
    m_fileTable->setRowCount(firstRow + static_cast<int>(added.size()));
    for (size_t i = 0; i < added.size(); ++i) {
        const int row = firstRow + static_cast<int>(i);
        for (int column = 0; column < kColumnCount; ++column) {
            auto* item = new QTableWidgetItem(added[i][column]);
            if (column == kColName) item->setData(kRowIdRole, firstId + i);
            if (column == kColStatus) item->setData(kStatusRole, Utf8(vorn::kStatusWaiting));
            if (column == kColSource || column == kColOutput) item->setToolTip(item->text());
            m_fileTable->setItem(row, column, item);
        }
    }
    m_fileTable->setUpdatesEnabled(true);
}

void CvstableDlg::DropUrls(const QList<QUrl>& urls) { AddFiles(vorn::LocalFilesOf(urls)); }

void CvstableDlg::SetOutputFolder(const QString& folder) {
    m_outputFolderEdit->setText(folder);
    m_outputFolder = folder;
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

// Rows whose job the running batch may still run or report are set aside (greyed, no longer
// selectable) and go when the batch ends, so every status it reports lands on its own row and
// the file it writes is shown. The others go at once.
void CvstableDlg::OnBnClickedDelete() {
    std::vector<int> rows;
    for (const QModelIndex& index : m_fileTable->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    if (rows.empty()) return;
    std::sort(rows.begin(), rows.end(), std::greater<>());
    m_fileTable->clearSelection();
    // Bottom up, a run of neighbouring rows at a time.
    for (size_t i = 0; i < rows.size();) {
        if (m_batch.IsPending(RowId(rows[i]))) {
            SetRowAside(rows[i++]);
            continue;
        }
        size_t j = i + 1;
        while (j < rows.size() && rows[j] == rows[j - 1] - 1 && !m_batch.IsPending(RowId(rows[j]))) ++j;
        m_fileTable->model()->removeRows(rows[j - 1], static_cast<int>(j - i));
        i = j;
    }
}

void CvstableDlg::SetRowAside(int row) {
    QTableWidgetItem* name = m_fileTable->item(row, kColName);
    if (name->data(kSetAsideRole).toBool()) return;
    name->setData(kSetAsideRole, true);
    ++m_rowsSetAside;
    const QBrush grey = m_fileTable->palette().brush(QPalette::Disabled, QPalette::Text);
    for (int column = 0; column < kColumnCount; ++column) {
        QTableWidgetItem* item = m_fileTable->item(row, column);
        item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
        item->setForeground(grey);
        if (column != kColStatus) SetCellNote(row, column, vorn::SetAsideText());
    }
}

void CvstableDlg::RemoveRowsSetAside() {
    for (int row = m_fileTable->rowCount() - 1; row >= 0 && m_rowsSetAside > 0;) {
        if (!m_fileTable->item(row, kColName)->data(kSetAsideRole).toBool()) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && m_fileTable->item(first - 1, kColName)->data(kSetAsideRole).toBool()) {
            --first;
        }
        m_fileTable->model()->removeRows(first, row - first + 1);
        row = first - 1;
    }
}

// Drops, the row menu and the Delete key

void CvstableDlg::InitDropsAndRowMenu() {
    m_fileTable->viewport()->setAcceptDrops(true);
    m_fileTable->viewport()->installEventFilter(this);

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
    if (!index.isValid() || m_fileTable->item(index.row(), kColName)->data(kSetAsideRole).toBool()) {
        return;
    }
    // As in a file manager: a right click on an unselected row makes it the selection.
    if (!m_fileTable->selectionModel()->isRowSelected(index.row(), QModelIndex())) {
        m_fileTable->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    const QString folder =
        QFileInfo(m_fileTable->item(index.row(), kColOutput)->text()).absolutePath();
    m_openFolderAction->setData(folder);
    m_openFolderAction->setEnabled(QFileInfo(folder).isDir());
    m_rowMenu->popup(m_fileTable->viewport()->mapToGlobal(pos));
}

void CvstableDlg::SetRowFailReason(int row, const QString& reason) {
    if (row < 0 || row >= m_fileTable->rowCount()) return;
    // A row set aside keeps saying so; its status cell tells why it failed.
    const bool aside = m_fileTable->item(row, kColName)->data(kSetAsideRole).toBool();
    for (int column = aside ? kColStatus : 0; column < kColumnCount; ++column) {
        SetCellNote(row, column, reason);
    }
}

// A path cell's tooltip has the whole path beneath the note.
void CvstableDlg::SetCellNote(int row, int column, const QString& note) {
    QTableWidgetItem* item = m_fileTable->item(row, column);
    item->setData(kCellNoteRole, note);
    const bool path = column == kColSource || column == kColOutput;
    item->setToolTip(path ? vorn::PathCellToolTip(note, item->text()) : note);
}

// The job in hand is over: its row shows its status word alone again.
void CvstableDlg::EndRunningRow() {
    const int row = RowOfId(std::exchange(m_runningRowId, 0));
    if (row >= 0) vorn::SetRowPercent(m_fileTable->item(row, kColStatus), -1);
}

void CvstableDlg::ShowBatchNotice(const QString& text) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!m_trayIcon) {
            m_trayIcon = new QSystemTrayIcon(windowIcon(), this);
            m_trayIcon->setToolTip(windowTitle());
            connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, [this] {
                raise();
                activateWindow();
            });
            // The icon is there only for the message: it goes again a little after it.
            m_trayHideTimer = new QTimer(m_trayIcon);
            m_trayHideTimer->setSingleShot(true);
            connect(m_trayHideTimer, &QTimer::timeout, m_trayIcon, &QSystemTrayIcon::hide);
        }
        m_trayIcon->show();
        m_trayIcon->showMessage(windowTitle(), text, QSystemTrayIcon::Information, kNoticeMs);
        m_trayHideTimer->start(kNoticeMs + 2000);
        return;
    }
    QApplication::alert(this);
    QToolTip::showText(mapToGlobal(m_fileTable->geometry().center()), text, this, QRect(),
                       kNoticeMs);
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
    // Without a template there is nothing to mark the files with: no batch.
    m_startButton->setEnabled(!m_batch.IsRunning() && m_templateCombo->count() > 0);
}

void CvstableDlg::OnBnClickedStart() {
    if (m_batch.IsRunning() || m_templateCombo->count() == 0) return;
    const int rows = m_fileTable->rowCount();
    vorn::g_jobList.clear();
    m_batch.Begin();
    m_withdrawnJob = -1;
    std::vector<int64_t> jobSizes;
    jobSizes.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const QString source = m_fileTable->item(row, kColSource)->text();
        const QString output = m_fileTable->item(row, kColOutput)->text();
        const QString status = RowStatus(row);
        vorn::g_jobList.push_back({source.toStdString(), output.toStdString(), status.toStdString()});
        const bool willRun = status != Utf8(vorn::kStatusDone);
        m_batch.AddJob(RowId(row), output, willRun);
        jobSizes.push_back(willRun ? QFileInfo(source).size() : vorn::BatchProgress::kSkipped);
    }
    m_runningRowId = 0;
    m_batchProgress->Begin(jobSizes);
    UpdateStartButton();
    m_cancelButton->setEnabled(true);
    vorn::g_stopRequested.store(false);
    m_batchDone = m_batchFailed = 0;

    const vorn::BatchKeys keys = vorn::TakeBatchKeys();
    try {
        // An ending worker may still be between its last two notifications when the next
        // batch starts, so threads are kept until each reports its own end.
        std::function<void()> body = [this, keys] {
            vorn::EncryptThreadProc(m_notifyBridge.get(), keys);
            m_notifyBridge->ThreadEnding(std::this_thread::get_id());
        };
        m_workerThreads.push_back(m_workerStarter ? m_workerStarter(std::move(body))
                                                  : std::thread(std::move(body)));
    } catch (const std::system_error&) {
        // No worker: back to idle, as if the batch had ended at once.
        m_batch.End();
        m_batchProgress->Abandon();
        UpdateStartButton();
        m_cancelButton->setEnabled(true);
    }
}

void CvstableDlg::OnBnClickedCancel() {
    if (m_batch.IsRunning()) m_cancelButton->setEnabled(false);
    vorn::g_stopRequested.store(true);
}

// The batch has ended: rows deleted meanwhile go, and rows it held may be renamed again.
void CvstableDlg::EndBatch() {
    m_batch.End();
    m_withdrawnJob = -1;
    EndRunningRow();
    m_batchProgress->End();
    RemoveRowsSetAside();
    RenameOutputsOverSources();
    UpdateStartButton();
}

long CvstableDlg::OnWorkerNotify(int code, const int* value) {
    const int v = value ? *value : 0;
    long answer = 1;
    // Job codes go to the row the job was made from, wherever it is now (or nowhere).
    int row = -1;
    if (code == vorn::JN_JOB_DONE || code == vorn::JN_JOB_FAILED || code == vorn::JN_JOB_STARTED) {
        if (const vorn::BatchRows::Job* job = m_batch.JobAt(v)) row = RowOfId(job->row);
    }
    auto setStatus = [&](const std::string& status) {
        if (row < 0) return;
        QTableWidgetItem* item = m_fileTable->item(row, kColStatus);
        item->setData(kStatusRole, Utf8(status));
        item->setText(vorn::StatusText(status));
    };
    switch (code) {
        case vorn::JN_ENABLE_START: {
            EndBatch();
            // The batch has ended (Start cannot begin another before this), so the counts are
            // this batch's.
            const int done = std::exchange(m_batchDone, 0), failed = std::exchange(m_batchFailed, 0);
            if (done + failed > 0 && isVisible() && !isActiveWindow()) {
                const QString text = vorn::BatchNoticeText(done, failed);
                if (m_batchNotifier) m_batchNotifier(text);
                else ShowBatchNotice(text);
            }
            break;
        }
        case vorn::JN_ENABLE_CANCEL: m_cancelButton->setEnabled(true); break;
        case vorn::JN_JOB_DONE:
            m_batch.JobEnded(v);
            EndRunningRow();
            m_batchProgress->Figures().JobEnded(v, true);
            m_batchProgress->Changed();
            setStatus(vorn::kStatusDone);
            SetRowFailReason(row, QString());
            ++m_batchDone;
            break;
        case vorn::JN_JOB_FAILED: {
            const bool withdrawn = std::exchange(m_withdrawnJob, -1) == v;
            m_batch.JobEnded(v);
            EndRunningRow();
            if (vorn::g_lastFailReason == vorn::FailReason::Stopped && !withdrawn) {
                m_batchProgress->Figures().JobStopped(v);
            } else {
                m_batchProgress->Figures().JobEnded(v, false);
            }
            m_batchProgress->Changed();
            setStatus(vorn::kStatusFailed);
            SetRowFailReason(row, withdrawn ? vorn::OutputIsListedSourceText()
                                            : vorn::FailReasonText(vorn::g_lastFailReason));
            // Its job is over: the next one writes a free name.
            if (withdrawn && row >= 0) {
                RenameOutput(row, QFileInfo(m_fileTable->item(row, kColOutput)->text()).path());
            }
            ++m_batchFailed;
            break;
        }
        case vorn::JN_JOB_STARTED: {
            // A file listed as a source since Start (added, or its protected file taken in as
            // a source) is never written over: the job is withdrawn.
            const vorn::BatchRows::Job* job = m_batch.JobAt(v);
            if (job && m_rowPaths.HasSource(job->output)) {
                m_withdrawnJob = v;
                answer = vorn::JN_WITHDRAW_JOB;
                break;
            }
            setStatus(vorn::kStatusRunning);
            SetRowFailReason(row, QString());
            if (job) m_runningRowId = job->row;
            if (row >= 0) vorn::SetRowPercent(m_fileTable->item(row, kColStatus), 0);
            m_batchProgress->Figures().JobStarted(v);
            m_batchProgress->Changed();
            break;
        }
        case vorn::JN_PROGRESS: {
            m_statusLabel->setText(QString::asprintf("%d%%", v));
            const int running = m_runningRowId ? RowOfId(m_runningRowId) : -1;
            if (running >= 0) vorn::SetRowPercent(m_fileTable->item(running, kColStatus), v);
            m_batchProgress->Figures().JobPercent(v);
            m_batchProgress->Changed();
            break;
        }
        default: break;
    }
    if (isVisible()) repaint();
    emit workerNotified(code, v);
    return answer;
}

void CvstableDlg::HandleWorkerNotify() {
    m_notifyBridge->HandlePending();
}

void CvstableDlg::ReapEndedWorkers() {
    for (const std::thread::id id : m_notifyBridge->TakeEnded()) WorkerThreadEnded(id);
}

void CvstableDlg::WorkerThreadEnded(std::thread::id id) {
    const auto it = std::find_if(m_workerThreads.begin(), m_workerThreads.end(),
                                 [&](const std::thread& t) { return t.get_id() == id; });
    if (it == m_workerThreads.end()) return;
    it->join();  // the thread has returned from its body: this does not wait on it
    m_workerThreads.erase(it);
    if (m_workerThreads.empty()) emit workerEnded();
}
