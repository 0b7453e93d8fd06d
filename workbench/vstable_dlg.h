// The encryption workbench: template choice, file table, output folder, and the batch's
// progress. Opened by the portal window for one hand-over of the template list (g_plateList).
// The rows live in a FileTableModel, the batch's thread in a BatchRunner (which also holds the
// order in which a workbench with a running batch shuts down), its controls and their places in
// a WorkbenchForm; this class holds the handlers and wires them together.
#pragma once

#include <QDialog>
#include <QStringList>
#include <QUrl>

#include <functional>

#include "workbench/batch_runner.h"
#include "workbench/file_table_model.h"
#include "workbench/workbench_form.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace vorn {
struct AuthorityPlate;
class BatchNotice;
class BatchProgressPanel;
}

class CvstableDlg : public QDialog {
    Q_OBJECT
public:
    explicit CvstableDlg(QWidget* parent = nullptr);
    ~CvstableDlg() override;

    // Widgets, for the portal and for tests.
    QTableView* FileTable() const { return m_fileTable; }
    vorn::FileTableModel* FileModel() const { return m_rows; }
    vorn::BatchRunner* Runner() const { return m_runner; }
    QPushButton* StartButton() const { return m_startButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }
    QPushButton* DeleteButton() const { return m_deleteButton; }
    QPushButton* AddFilesButton() const { return m_addFilesButton; }
    QPushButton* OutputFolderButton() const { return m_outputFolderButton; }
    QPushButton* RetryButton() const { return m_retryButton; }
    QPushButton* CheckButton() const { return m_checkButton; }
    QPushButton* ExportButton() const { return m_exportButton; }
    // The line that tells why Start cannot begin; shown only while there is no template.
    QLabel* NoTemplateLabel() const { return m_noTemplateLabel; }
    QComboBox* TemplateCombo() const { return m_templateCombo; }
    QLineEdit* OutputFolderEdit() const { return m_outputFolderEdit; }
    QLineEdit* InputFileEdit() const { return m_inputFileEdit; }
    QLabel* StatusLabel() const { return m_statusLabel; }
    QString OutputFolder() const { return m_outputFolder; }
    // The batch's progress bar, speed and time left; then its outcome, until the next action.
    vorn::BatchProgressPanel* BatchProgressPanel() const { return m_batchProgress; }
    // The line above the template row that tells what the last action did not show (rows
    // still writing elsewhere, files held back, a record saved ...), and the one action it
    // offers, hidden when it offers none.
    QLabel* NoticeLabel() const { return m_form.notice; }
    QPushButton* NoticeActionButton() const { return m_form.noticeAction; }
    // The selected row's reason, shown in the line above the table.
    QLabel* RowReasonLabel() const { return m_form.rowReason; }
    // The file chooser's filters, as shown (patterns match either case).
    static QStringList FileChooserFilters();

    // What the choosers do once the user has chosen. A long list goes into the table in slices
    // from the event loop, so the window stays responsive; IsAddingFiles() meanwhile. Files
    // that are protected files already are held back, and the notice offers to add them.
    void AddFiles(const QStringList& paths);
    bool IsAddingFiles() const { return !m_filesToAdd.isEmpty(); }
    // Rows not done that still write elsewhere are told of in the notice, which offers to move
    // them to `folder`.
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

    bool IsWorkerRunning() const { return m_runner->IsRunning(); }

    // "导出记录...": writes the record of every row to `path`, JSON lines when `jsonLines`, else
    // CSV. Empty, or the reason it could not be written.
    QString ExportRecord(const QString& path, bool jsonLines);

    // How the worker thread is started (see BatchRunner::WorkerStarter).
    void SetWorkerStarter(vorn::BatchRunner::WorkerStarter starter) {
        m_runner->SetWorkerStarter(std::move(starter));
    }

    // The handler of the worker's notifications; runs on the window's thread. Returns 1, or
    // JN_WITHDRAW_JOB for a job that would write over a file listed as a source.
    long OnWorkerNotify(int code, const int* value);

public slots:
    void OnBnClickedStart();
    void OnBnClickedCancel();
    void OnBnClickedDelete();
    void OnBnClickedAddFiles();
    void OnBnClickedOutputFolder();
    // "重试": the failed and stopped rows among those selected (all of them when none is) run
    // again as a batch; the other rows are left as they are.
    void OnBnClickedRetry();
    // "校验": the done rows among those selected (all when none is) are read back and compared
    // with their sources, as a batch on the worker thread.
    void OnBnClickedCheck();
    // "导出记录...": asks where, then ExportRecord.
    void OnBnClickedExport();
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
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitFileTable();
    void FillTemplateCombo();
    void SwallowDialogKeys(QWidget* widget);
    Q_INVOKABLE void AddNextSlice();
    void EndBatch();
    void StartBatch(const std::vector<int>* onlyRows);
    std::vector<int> SelectedRows() const;
    long OnCheckNotify(int code, int value);
    void UpdateStartButton();
    void InitDropsAndRowMenu();
    void OnRowMenuRequested(const QPoint& pos);
    void PrepareTemplate(const vorn::AuthorityPlate& plate);
    void ShowNotice(const QString& text, const QString& action = QString(), std::function<void()> act = {});
    void ClearNotice();
    void PlaceNoticeAction();
    void UserMovedOn();
    void ShowRowReason();
    void TakeFiles(const QStringList& paths);

    vorn::WorkbenchForm m_form;  // the controls and their places
    vorn::FileTableModel* m_rows;
    vorn::BatchRunner* m_runner;
    QTableView* m_fileTable;
    QPushButton* m_cancelButton;
    QPushButton* m_startButton;
    QPushButton* m_deleteButton;
    QPushButton* m_addFilesButton;
    QPushButton* m_outputFolderButton;
    QPushButton* m_retryButton;
    QPushButton* m_checkButton;
    QPushButton* m_exportButton;
    QLabel* m_noTemplateLabel;
    QLabel* m_statusLabel;
    QLineEdit* m_outputFolderEdit;
    QLineEdit* m_inputFileEdit;
    QString m_outputFolder;
    QComboBox* m_templateCombo;
    vorn::BatchProgressPanel* m_batchProgress;

    QStringList m_filesToAdd;  // the rest of a long addition, taken slice by slice
    int m_withdrawnJob = -1;   // the job last answered with JN_WITHDRAW_JOB

    QMenu* m_rowMenu = nullptr;
    QAction* m_openFolderAction = nullptr;
    QAction* m_removeRowsAction = nullptr;
    FolderOpener m_folderOpener;
    BatchNotifier m_batchNotifier;
    vorn::BatchNotice* m_batchNotice;
    int m_batchDone = 0;    // jobs of the running batch reported done
    int m_batchFailed = 0;  // and failed or stopped
    bool m_checking = false;      // the running batch checks outputs
    int m_flushingJob = -1;       // the job whose file is being flushed to disk
    QString m_preparedPlateName;  // of the plate whose keys the engine holds
    std::function<void()> m_noticeAct;
    QString m_statusBeforeCheck;  // the label's text when a check began
};
