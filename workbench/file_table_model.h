// The workbench's file list: every row's source and output path, its status, why it failed, the
// running file's percentage and the row's identity, and what each cell shows in the interface
// language. A row costs its two paths and a few numbers; the texts are made when a cell is shown.
//
// The running batch's jobs are tied to rows by identity (BatchRows), so every report lands on the
// row its job was made from while the user adds and deletes rows.
#pragma once

#include <QAbstractTableModel>
#include <QBrush>
#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/protected_file.h"
#include "workbench/batch_rows.h"
#include "workbench/file_row_paths.h"

namespace vorn {

// Flushing: the job's file is complete and being flushed to disk (still running for the worker).
// Checking and Verified: a done row whose output is being, or has been, read back and found
// good (still done for the worker). A check that finds the output wrong makes the row Failed.
enum class RowStatus : quint8 { Waiting, Running, Done, Failed, Flushing, Checking, Verified };

struct CheckJob;
struct OutputCheck;

// One row as the batch's record tells it.
struct RowRecord {
    QString source;
    QString output;
    int templateNumber = -1;  // -1: the row has not been encrypted
    QString templateName;
    const char* status;       // "done", "failed", "stopped" or "waiting"
    const char* reason;       // a code as vorn-cli's; null for rows neither failed nor stopped
    QString reasonText;
    qint64 bytes = 0;         // source bytes protected
    double seconds = 0;
    const char* verification; // "verified", "failed", or null when not checked
    QDateTime started{};      // the start of the batch that last ran the row; null when none did
};

class FileTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kName = 0, kSize, kSource, kOutput, kStatus, kColumnCount };

    explicit FileTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Only a row's status, as a RowStatus under kStatusRole: for staged pictures of the window.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // The rows go with their paths, whatever the batch holds (DeleteRows sets those aside).
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // The text colour of rows set aside.
    void SetAsideForeground(const QBrush& brush) { m_asideForeground = brush; }

    // Appends a row for each path not listed yet, its output in `outputFolder` under a name that
    // is no row's source or output. A row that would write onto a new source gets another name,
    // unless its file is written or the running batch holds it.
    void AddFiles(const QStringList& paths, const QString& outputFolder);
    bool IsSourceListed(const QString& path) const { return m_paths.HasSource(path); }

    QString Source(int row) const { return m_rows[Index(row)].source; }
    QString Output(int row) const { return m_rows[Index(row)].output; }
    bool IsSetAside(int row) const { return m_rows[Index(row)].setAside; }

    // The rows not done (waiting, failed or stopped, not deleted) whose output lies outside
    // `folder`, in row order.
    std::vector<int> RowsWritingOutside(const QString& folder) const;
    // Gives those of `rows` that no running batch holds an output in `folder` (a free name, as
    // when added there); returns how many moved.
    int MoveOutputs(const std::vector<int>& rows, const QString& folder);
    // Why the row failed, or what else it has to say; empty when nothing.
    QString RowNote(int row) const { return NoteText(m_rows[Index(row)], kStatus); }

    // The Delete key: rows whose job the running batch may still run or report are set aside
    // (greyed, no longer selectable) and go when the batch ends, so every status it reports
    // lands on its own row and the file it writes is shown. The others go at once.
    void DeleteRows(std::vector<int> rows);

    // The batch. BeginBatch lists every row as a job (in g_jobList) and returns each job's size,
    // BatchProgress::kSkipped for rows already done, and for every row outside `only` when given.
    // Done rows keep `templateNumber` and `templateName` as the template they were made with
    // (the plate whose keys the batch took), and `started` as the batch's start.
    std::vector<int64_t> BeginBatch(const std::vector<int>* only = nullptr, int templateNumber = -1,
                                    const QString& templateName = QString(),
                                    const QDateTime& started = QDateTime());
    // The rows "重试" runs: the failed and stopped ones among `selected`, or all of them when
    // none is selected.
    std::vector<int> RowsToRetry(const std::vector<int>& selected) const;
    // The rows "校验" checks: the done ones among `selected`, or all of them.
    std::vector<int> RowsToCheck(const std::vector<int>& selected) const;
    // A check of `rows` as a batch: their outputs and sources as jobs, and in `sizes` each job's size.
    std::vector<CheckJob> BeginCheck(const std::vector<int>& rows, std::vector<int64_t>& sizes);
    void CheckStarted(int job);
    // The check's result: Verified, Failed with what was found, or back to done when stopped.
    void CheckEnded(int job, const OutputCheck& check);
    // JN_JOB_FLUSHING: the job's file is being flushed to disk.
    void JobFlushing(int job);
    // Every row (set aside or not) as the record tells it, then the rows deleted during a batch
    // that ran their job, which left the list when it ended.
    std::vector<RowRecord> Records() const;
    bool IsBatchRunning() const { return m_batch.IsRunning(); }
    // JN_JOB_STARTED: false when the job's output has become a listed source since Start; the
    // job is then withdrawn and its row left as it is.
    bool JobStarted(int job);
    void JobPercent(int percent);
    void JobDone(int job);
    // `withdrawn`: the job was withdrawn by JobStarted; its row then gets a free output name.
    void JobFailed(int job, FailReason reason, bool withdrawn);
    // The batch has ended: rows deleted meanwhile go, and rows it held may be renamed again.
    // Returns how many of the rows that went had their job run (done, failed or stopped).
    int EndBatch();

private:
    template <typename Wanted>
    std::vector<int> RowsWhere(const std::vector<int>& selected, Wanted wanted) const;
    enum class Note : quint8 { None, Failed, Withdrawn, CheckFailed };
    struct Row {
        quint64 id;
        QString source;
        QString output;
        qint64 size;  // -1: no such file when it was added
        int percent = -1;  // the running file's percentage, -1 when not running
        RowStatus status = RowStatus::Waiting;
        Note note = Note::None;
        FailReason reason = FailReason::None;
        bool setAside = false;
        bool checked = false;         // a check found the output good or wrong
        quint8 checkStatus = 0;       // with Note::CheckFailed: the OutputCheck::Status
        qint64 checkOffset = 0;       // and its offset (the content's length when lengths differ)
        qint64 checkSourceLength = 0;
        int templateNumber = -1;      // of the batch that made the output
        float seconds = 0;            // the job's time
        QString templateName{};
        qint64 protectedBytes = 0;    // the source bytes in the output, as written
        QDateTime started{};          // of the batch that last ran the row
    };

    static size_t Index(int row) { return static_cast<size_t>(row); }
    static bool IsStopped(const Row& row);
    int RowOfId(quint64 id) const;
    int RowOfJob(int job) const;
    QString NoteText(const Row& row, int column) const;
    QString FreeOutputPath(const QString& source, const QString& folder) const;
    void RenameOutput(int row, const QString& folder);
    void RenameOutputsOverSources();
    int RemoveRowsSetAside();
    RowRecord RecordOf(const Row& row) const;
    void SetAside(int row);
    void SetStatus(int row, RowStatus status, Note note, FailReason reason = FailReason::None);
    void SetPercent(int row, int percent);
    void EndRunningRow();
    void EndJobRow(int row);
    void RowChanged(int row, int firstColumn = 0, int lastColumn = kColumnCount - 1);

    std::vector<Row> m_rows;  // in order of identity: rows are only ever appended
    FileRowPaths m_paths;     // every row's source and output, for the duplicate tests
    BatchRows m_batch;        // job index -> row, for the running batch
    quint64 m_nextId = 1;
    quint64 m_runningId = 0;  // the row of the job in hand, 0 when none
    qint64 m_runningSinceMs = 0;
    // When each job not yet reported began: with grouped commits a job is reported done after
    // later ones have started.
    std::unordered_map<int, qint64> m_jobStartMs;
    int m_batchTemplateNumber = -1;
    QString m_batchTemplateName;
    QDateTime m_batchStarted;
    std::vector<RowRecord> m_leftRecords;  // rows deleted during a batch after their job ran
    int m_rowsSetAside = 0;   // rows deleted during the batch, removed when it ends
    QBrush m_asideForeground;
    QElapsedTimer m_clock;
};

}  // namespace vorn

Q_DECLARE_METATYPE(vorn::RowStatus)
