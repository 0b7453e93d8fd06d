#include "vstable_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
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
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "app_icon.h"
#include "authority_plate.h"
#include "batch_worker.h"
#include "dialog_units.h"
#include "dropped_files.h"
#include "output_naming.h"
#include "template_keys.h"
#include "workbench_texts.h"

namespace {

enum Column { kColName = 0, kColSize, kColSource, kColOutput, kColStatus, kColumnCount };

constexpr int kNoticeMs = 10000;  // how long the finished-batch notice stays

const QString kFileFilter = QStringLiteral(
    "所有文件(*)"
    ";;AVI文件(*.AVI *.avi)"
    ";;WMV文件(*.WMV *.wmv)"
    ";;MP4文件(*.MP4 *.mp4)"
    ";;RMVB文件(*.RMVB *.rmvb)");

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
    setWindowTitle(QStringLiteral("青禾音视频加密客户端"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    const vorn::DialogUnits du(*this);

    auto button = [&](const char* text, QRect rect) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setGeometry(rect);
        b->setAutoDefault(false);
        return b;
    };
    auto label = [&](const char* text, QRect rect) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setGeometry(rect);
        return l;
    };

    // Controls in tab order.
    m_startButton = button("开始", du.Rect(166, 318, 50, 14));
    m_cancelButton = button("取消", du.Rect(236, 318, 50, 14));
    m_deleteButton = button("删除", du.Rect(96, 318, 50, 14));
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
    m_addFilesButton = button("浏览...", du.Rect(337, 68, 50, 14));
    m_outputFolderButton = button("浏览...", du.Rect(337, 48, 50, 14));
    label("输出文件夹:", du.Rect(19, 49, 44, 8));
    label("输入文件:", du.Rect(19, 71, 36, 8));
    label("权限模版:", du.Rect(19, 28, 36, 8));
    label("状态:", du.Rect(497, 318, 20, 8));
    m_statusLabel = label("就绪", du.Rect(523, 318, 17, 8));
    // Wide enough for "100%" whatever the font.
    m_statusLabel->resize(std::max(m_statusLabel->width(),
                                   m_statusLabel->fontMetrics().horizontalAdvance("100%") + 2),
                          m_statusLabel->height());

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
}

void CvstableDlg::InitFileTable() {
    m_fileTable->setColumnCount(kColumnCount);
    m_fileTable->setHorizontalHeaderLabels({QStringLiteral("文件名称"), QStringLiteral("大小"),
                                            QStringLiteral("源文件"), QStringLiteral("加密后文件名"),
                                            QStringLiteral("状态")});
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
    // Names stay in plain byte order of their UTF-8 text, as the template list defines the
    // default choice; a later equal name goes after the earlier ones. The box is filled in one
    // go: inserting item by item costs quadratic time in a long list.
    std::vector<std::string> names;
    for (const vorn::AuthorityPlate& plate : *vorn::g_plateList) names.push_back(plate.m_name);
    std::stable_sort(names.begin(), names.end());
    QStringList items;
    items.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) items << Utf8(name);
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
    m_templateCombo->setCurrentIndex(0);
    const std::string first = m_templateCombo->itemText(0).toStdString();
    for (const vorn::AuthorityPlate& plate : *vorn::g_plateList) {
        if (plate.m_name == first) {
            vorn::PrepareTemplateKeys(plate);
            break;
        }
    }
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
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"), QStringLiteral("你真是要退出吗?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    if (box.exec() != QMessageBox::Yes) return;
    vorn::g_stopRequested.store(true);
    reject();
}

// Adding files and the output folder

int CvstableDlg::IsSourceListed(const QString& path) const {
    for (int row = 0; row < m_fileTable->rowCount(); ++row) {
        if (m_fileTable->item(row, kColSource)->text() == path) return 1;
    }
    return -1;
}

bool CvstableDlg::IsPathTaken(const QString& path, int exceptRow) const {
    for (int row = 0; row < m_fileTable->rowCount(); ++row) {
        if (row == exceptRow) continue;
        if (m_fileTable->item(row, kColSource)->text() == path ||
            m_fileTable->item(row, kColOutput)->text() == path) {
            return true;
        }
    }
    return false;
}

// The output path for `source` that names no file of another row, nor the source itself.
QString CvstableDlg::OutputPathFor(const QString& source, const QString& folder,
                                   int exceptRow) const {
    const std::string sourcePath = source.toStdString();
    return Utf8(vorn::DistinctOutputPath(
        sourcePath, folder.toStdString(), [&](const std::string& candidate) {
            return candidate == sourcePath || IsPathTaken(Utf8(candidate), exceptRow);
        }));
}

void CvstableDlg::AddFiles(const QStringList& paths) {
    for (const QString& source : paths) {
        if (IsSourceListed(source) == 1) continue;
        const QFileInfo info(source);
        const QString sizeText =
            info.exists() ? QString::asprintf("%lld bytes", static_cast<long long>(info.size()))
                          : QString();
        const QString output = OutputPathFor(source, m_outputFolder, -1);

        const int row = m_fileTable->rowCount();
        m_fileTable->insertRow(row);
        const QString cells[kColumnCount] = {Utf8(vorn::FileNameOf(source.toStdString())),
                                             sizeText, source, output,
                                             Utf8(vorn::kStatusWaiting)};
        for (int column = 0; column < kColumnCount; ++column) {
            m_fileTable->setItem(row, column, new QTableWidgetItem(cells[column]));
        }

        // A row that would still write onto the new source gets another name.
        for (int other = 0; other < row; ++other) {
            const QString status = m_fileTable->item(other, kColStatus)->text();
            if (m_fileTable->item(other, kColOutput)->text() != source ||
                status == Utf8(vorn::kStatusDone) || status == Utf8(vorn::kStatusRunning)) {
                continue;
            }
            const QString folder = QFileInfo(source).path();
            m_fileTable->item(other, kColOutput)
                ->setText(OutputPathFor(m_fileTable->item(other, kColSource)->text(), folder, other));
        }
    }
}

void CvstableDlg::DropUrls(const QList<QUrl>& urls) { AddFiles(vorn::LocalFilesOf(urls)); }

void CvstableDlg::SetOutputFolder(const QString& folder) {
    m_outputFolderEdit->setText(folder);
    m_outputFolder = folder;
}

void CvstableDlg::OnBnClickedAddFiles() {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, QString(), QString(), kFileFilter);
    if (!paths.isEmpty()) AddFiles(paths);
}

void CvstableDlg::OnBnClickedOutputFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("请选择目录"));
    if (!folder.isEmpty()) SetOutputFolder(folder);
}

void CvstableDlg::OnBnClickedDelete() {
    for (;;) {
        const QModelIndexList selected = m_fileTable->selectionModel()->selectedRows();
        if (selected.isEmpty()) return;
        m_fileTable->removeRow(selected.first().row());
    }
}

// Drops, the row menu and the Delete key

void CvstableDlg::InitDropsAndRowMenu() {
    m_fileTable->viewport()->setAcceptDrops(true);
    m_fileTable->viewport()->installEventFilter(this);

    m_rowMenu = new QMenu(this);
    m_openFolderAction = m_rowMenu->addAction(QStringLiteral("打开所在文件夹"));
    m_removeRowsAction = m_rowMenu->addAction(QStringLiteral("删除"));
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
            QMessageBox::warning(this, QStringLiteral("提示"),
                                 QStringLiteral("无法打开文件夹：%1").arg(folder));
        }
    });
    m_fileTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_fileTable, &QWidget::customContextMenuRequested, this,
            &CvstableDlg::OnRowMenuRequested);
}

void CvstableDlg::OnRowMenuRequested(const QPoint& pos) {
    const QModelIndex index = m_fileTable->indexAt(pos);
    if (!index.isValid()) return;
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
    for (int column = 0; column < kColumnCount; ++column) {
        m_fileTable->item(row, column)->setToolTip(reason);
    }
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

void CvstableDlg::OnBnClickedStart() {
    const int rows = m_fileTable->rowCount();
    vorn::g_jobList.clear();
    for (int row = 0; row < rows; ++row) {
        vorn::g_jobList.push_back({m_fileTable->item(row, kColSource)->text().toStdString(),
                                   m_fileTable->item(row, kColOutput)->text().toStdString(),
                                   m_fileTable->item(row, kColStatus)->text().toStdString()});
    }
    m_startButton->setEnabled(false);
    m_cancelButton->setEnabled(true);
    vorn::g_stopRequested.store(false);
    m_batchDone = m_batchFailed = 0;

    const vorn::BatchKeys keys = vorn::TakeBatchKeys();
    try {
        // An ending worker may still be between its last two notifications when the next
        // batch starts, so threads are kept until each reports its own end.
        std::thread worker([this, keys] {
            vorn::EncryptThreadProc(m_notifyBridge.get(), keys);
            m_notifyBridge->ThreadEnding(std::this_thread::get_id());
        });
        m_workerThreads.push_back(std::move(worker));
    } catch (const std::system_error&) {
        m_startButton->setEnabled(true);
        m_cancelButton->setEnabled(true);
    }
}

void CvstableDlg::OnBnClickedCancel() {
    if (!m_startButton->isEnabled()) m_cancelButton->setEnabled(false);
    vorn::g_stopRequested.store(true);
}

long CvstableDlg::OnWorkerNotify(int code, const int* value) {
    const int v = value ? *value : 0;
    auto setStatus = [&](const std::string& status) {
        if (v >= 0 && v < m_fileTable->rowCount()) {
            m_fileTable->item(v, kColStatus)->setText(Utf8(status));
        }
    };
    switch (code) {
        case vorn::JN_ENABLE_START: {
            // The batch has ended (Start cannot begin another before this), so the counts are
            // this batch's.
            m_startButton->setEnabled(true);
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
            setStatus(vorn::kStatusDone);
            SetRowFailReason(v, QString());
            ++m_batchDone;
            break;
        case vorn::JN_JOB_FAILED:
            setStatus(vorn::kStatusFailed);
            SetRowFailReason(v, vorn::FailReasonText(vorn::g_lastFailReason));
            ++m_batchFailed;
            break;
        case vorn::JN_JOB_STARTED:
            setStatus(vorn::kStatusRunning);
            SetRowFailReason(v, QString());
            break;
        case vorn::JN_PROGRESS: m_statusLabel->setText(QString::asprintf("%d%%", v)); break;
        default: break;
    }
    if (isVisible()) repaint();
    emit workerNotified(code, v);
    return 1;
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
