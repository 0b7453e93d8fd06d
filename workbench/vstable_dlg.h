// The encryption workbench: template choice, file table, output folder, and the batch worker's
// progress. Opened by the portal window for one hand-over of the template list (g_plateList).
//
// Shutdown order (the one place it is decided):
//  1. A confirmed close sets g_stopRequested and ends the dialog at once; the window is hidden
//     but the object lives on, and the worker's notifications still reach it and are handled.
//  2. The worker notices the flag before its next block, deletes the partial output, sends
//     JN_JOB_FAILED, JN_ENABLE_START, JN_ENABLE_CANCEL and returns.
//  3. The worker's last act posts ReapEndedWorkers to this object; the window thread joins the
//     (already finished) thread there and emits workerEnded() once none is left.
//  4. Only then is the object destroyed: the portal deletes it on workerEnded() (or at once when
//     no worker runs). The destructor itself, as a last resort, sets the stop flag and keeps
//     handling events until step 3 has happened; it never blocks in a bare join, because the
//     worker may be waiting for this thread to handle a notification.
#pragma once

#include <QDialog>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "batch_rows.h"
#include "file_row_paths.h"
#include "job_signals.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTableWidget;
class QTimer;

namespace vorn {
class BatchProgressPanel;
}

class CvstableDlg : public QDialog {
    Q_OBJECT
public:
    explicit CvstableDlg(QWidget* parent = nullptr);
    ~CvstableDlg() override;

    // Widgets, for the portal and for tests.
    QTableWidget* FileTable() const { return m_fileTable; }
    QPushButton* StartButton() const { return m_startButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }
    QPushButton* DeleteButton() const { return m_deleteButton; }
    QPushButton* AddFilesButton() const { return m_addFilesButton; }
    QPushButton* OutputFolderButton() const { return m_outputFolderButton; }
    QComboBox* TemplateCombo() const { return m_templateCombo; }
    QLineEdit* OutputFolderEdit() const { return m_outputFolderEdit; }
    QLineEdit* InputFileEdit() const { return m_inputFileEdit; }
    QLabel* StatusLabel() const { return m_statusLabel; }
    QString OutputFolder() const { return m_outputFolder; }
    // The batch's progress bar, speed and time left; hidden while no batch runs.
    vorn::BatchProgressPanel* BatchProgressPanel() const { return m_batchProgress; }

    // What the choosers do once the user has chosen. A long list goes into the table in slices
    // from the event loop, so the window stays responsive; IsAddingFiles() meanwhile.
    void AddFiles(const QStringList& paths);
    bool IsAddingFiles() const { return !m_filesToAdd.isEmpty(); }
    void SetOutputFolder(const QString& folder);

    // A drop of local files or folders onto the table: their files go through AddFiles.
    void DropUrls(const QList<QUrl>& urls);

    // The row menu ("打开所在文件夹", "删除"); it opens on a right click on a row.
    QMenu* RowMenu() const { return m_rowMenu; }
    QAction* OpenFolderAction() const { return m_openFolderAction; }
    QAction* RemoveRowsAction() const { return m_removeRowsAction; }

    // Opens a folder's URL in the desktop's file manager; QDesktopServices::openUrl unless replaced.
    using FolderOpener = std::function<bool(const QUrl& folder)>;
    void SetFolderOpener(FolderOpener opener) { m_folderOpener = std::move(opener); }

    // Told the notice text when a batch with at least one job run ends while the window is shown
    // but not active; a tray message (or an alert and a short tooltip) unless replaced.
    using BatchNotifier = std::function<void(const QString& text)>;
    void SetBatchNotifier(BatchNotifier notifier) { m_batchNotifier = std::move(notifier); }

    // 1 when some row's source column equals `path` exactly, -1 otherwise.
    int IsSourceListed(const QString& path) const;

    bool IsWorkerRunning() const { return !m_workerThreads.empty(); }

    // Starts the worker thread with `body`; a plain std::thread unless replaced. May throw
    // std::system_error, as std::thread does when no thread can be made.
    using WorkerStarter = std::function<std::thread(std::function<void()> body)>;
    void SetWorkerStarter(WorkerStarter starter) { m_workerStarter = std::move(starter); }

    // The handler of the worker's notifications; runs on the window's thread. Returns 1, or
    // JN_WITHDRAW_JOB for a job that would write over a file listed as a source.
    long OnWorkerNotify(int code, const int* value);

public slots:
    void OnBnClickedStart();
    void OnBnClickedCancel();
    void OnBnClickedDelete();
    void OnBnClickedAddFiles();
    void OnBnClickedOutputFolder();
    void OnCbnSelchangeTemplate();
    // The exit question; Yes raises the stop flag and ends the dialog at once.
    void OnCloseRequest();

signals:
    // Emitted after each notification has been handled, while the worker still waits.
    void workerNotified(int code, int value);
    // The worker thread has ended and been joined; the object may now be destroyed.
    void workerEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class NotifyBridge;

    // Queued calls by name from the worker's thread, so they carry no data of their own.
    Q_INVOKABLE void HandleWorkerNotify();
    Q_INVOKABLE void ReapEndedWorkers();

    void InitFileTable();
    void FillTemplateCombo();
    void SwallowDialogKeys(QWidget* widget);
    void AddFilesNow(const QStringList& paths);
    Q_INVOKABLE void AddNextSlice();
    QString FreeOutputPath(const QString& source, const QString& folder) const;
    quint64 RowId(int row) const;
    QString RowStatus(int row) const;  // the status word of the worker, whatever the language
    int RowOfId(quint64 id) const;
    void RenameOutput(int row, const QString& folder);
    void RenameOutputsOverSources();
    void ForgetRows(int first, int last);
    void SetRowAside(int row);
    void RemoveRowsSetAside();
    void EndBatch();
    void UpdateStartButton();
    void WorkerThreadEnded(std::thread::id id);
    void InitDropsAndRowMenu();
    void OnRowMenuRequested(const QPoint& pos);
    void SetRowFailReason(int row, const QString& reason);
    void SetCellNote(int row, int column, const QString& note);
    void EndRunningRow();
    void ShowBatchNotice(const QString& text);

    QTableWidget* m_fileTable;
    QPushButton* m_cancelButton;
    QPushButton* m_startButton;
    QPushButton* m_deleteButton;
    QPushButton* m_addFilesButton;
    QPushButton* m_outputFolderButton;
    QLabel* m_statusLabel;
    QLineEdit* m_outputFolderEdit;
    QLineEdit* m_inputFileEdit;
    QString m_outputFolder;
    QComboBox* m_templateCombo;
    vorn::BatchProgressPanel* m_batchProgress;

    std::unique_ptr<NotifyBridge> m_notifyBridge;
    std::list<std::thread> m_workerThreads;  // the running worker, and any still ending
    WorkerStarter m_workerStarter;

    vorn::FileRowPaths m_rowPaths;  // every row's source and output
    quint64 m_nextRowId = 1;        // row identities rise with the row order
    QStringList m_filesToAdd;       // the rest of a long addition, taken slice by slice
    vorn::BatchRows m_batch;        // job index -> row, for the running batch
    int m_withdrawnJob = -1;        // the job last answered with JN_WITHDRAW_JOB
    quint64 m_runningRowId = 0;     // the row of the job in hand, 0 when none
    int m_rowsSetAside = 0;         // rows deleted during the batch, removed when it ends

    QMenu* m_rowMenu = nullptr;
    QAction* m_openFolderAction = nullptr;
    QAction* m_removeRowsAction = nullptr;
    FolderOpener m_folderOpener;
    BatchNotifier m_batchNotifier;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QTimer* m_trayHideTimer = nullptr;
    int m_batchDone = 0;    // jobs of the running batch reported done
    int m_batchFailed = 0;  // and failed or stopped
};
