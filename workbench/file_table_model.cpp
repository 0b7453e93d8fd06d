/*
 * Holds the file table's rows for the view and follows a batch of protection or check jobs through
 * them. AddFiles gives each new source a free output path, BeginBatch or BeginCheck numbers the
 * jobs, and the job calls then set status, note and percentage until EndBatch clears up. Job calls
 * find their row by identity through m_batch, since row numbers shift when rows are deleted
 * meanwhile. Rows with a pending job are set aside, not removed, until the batch ends. m_paths
 * mirrors the rows' sources and outputs, so a change to a row's paths must go through both.
 */
#include "workbench/file_table_model.h"

#include <QCoreApplication>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyle>

#include <algorithm>
#include <functional>

#include "engine/batch_worker.h"
#include "engine/fail_reasons.h"
#include "engine/output_naming.h"
#include "engine/protected_check.h"
#include "workbench/batch_progress.h"
#include "workbench/file_table_cells.h"
#include "workbench/workbench_texts.h"

namespace vorn {

namespace {

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// The word the worker knows for each status.
const std::string& StatusWord(RowStatus status) {
    // The finer states fold into four words: Flushing still reads as running, Checking and
    // Verified as done. Failed, and a value outside the enum, end at the failed word below.
    switch (status) {
        case RowStatus::Waiting: return kStatusWaiting;
        case RowStatus::Running:
        case RowStatus::Flushing: return kStatusRunning;
        case RowStatus::Done:
        case RowStatus::Checking:
        case RowStatus::Verified: return kStatusDone;
        case RowStatus::Failed: break;
    }
    return kStatusFailed;
}

QString ShownStatus(RowStatus status, bool checkFailed) {
    switch (status) {
        case RowStatus::Flushing: return FlushingText();
        case RowStatus::Checking: return CheckingText();
        case RowStatus::Verified: return VerifiedText();
        case RowStatus::Failed:
            if (checkFailed) return CheckFailedText();
            break;
        default: break;
    }
    return StatusText(StatusWord(status));
}

}  // namespace

FileTableModel::FileTableModel(QObject* parent) : QAbstractTableModel(parent) { m_clock.start(); }

int FileTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QString FileTableModel::NoteText(const Row& row, int column) const {
    // A row set aside keeps saying so; its status cell tells how its job went.
    if (row.setAside && column != kStatus) return SetAsideText();
    switch (row.note) {
        case Note::None: break;
        case Note::Failed: return FailReasonText(row.reason);
        case Note::Withdrawn: return OutputIsListedSourceText();
        case Note::CheckFailed: return CheckFailureText(row.checkStatus, row.checkOffset, row.checkSourceLength);
    }
    return QString();
}

bool FileTableModel::IsStopped(const Row& row) {
    return row.status == RowStatus::Failed && row.note == Note::Failed && row.reason == FailReason::Stopped;
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return QVariant();
    const Row& row = m_rows[Index(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case kName: return Utf8(FileNameOf(row.source.toStdString()));
                case kSize:
                    // A negative size means the source was missing when added, so the cell stays
                    // blank rather than claim zero bytes.
                    return row.size < 0 ? QString()
                                        : QString::asprintf("%lld bytes", static_cast<long long>(row.size));
                // Paths as the system writes them (backslashes on Windows).
                case kSource: return QDir::toNativeSeparators(row.source);
                case kOutput: return QDir::toNativeSeparators(row.output);
                case kStatus: return ShownStatus(row.status, row.note == Note::CheckFailed);
            }
            break;
        case Qt::ToolTipRole: {
            // A path cell's tooltip has the whole path beneath the note.
            const QString note = NoteText(row, column);
            if (column == kSource) return PathCellToolTip(note, QDir::toNativeSeparators(row.source));
            if (column == kOutput) return PathCellToolTip(note, QDir::toNativeSeparators(row.output));
            return note.isEmpty() ? QVariant() : QVariant(note);
        }
        case Qt::AccessibleTextRole:
            // Percentages are cleared before a row turns Failed, so a row that has one needs no
            // check-failure text.
            if (column == kStatus && row.percent >= 0) {
                return StatusWithPercent(ShownStatus(row.status, false), row.percent);
            }
            // A stopped row and a failed one share their word; the reader hears which it is.
            if (column == kStatus && row.status == RowStatus::Failed) {
                return FailedStatusSpoken(ShownStatus(row.status, row.note == Note::CheckFailed), IsStopped(row));
            }
            break;
        case Qt::AccessibleDescriptionRole:
            if (column == kStatus && row.status == RowStatus::Failed) return NoteText(row, kStatus);
            break;
        case Qt::DecorationRole:
            // Told apart at a glance, not by colour alone.
            if (column == kStatus && row.status == RowStatus::Failed) {
                return QApplication::style()->standardIcon(IsStopped(row) ? QStyle::SP_MediaStop
                                                                          : QStyle::SP_MessageBoxCritical);
            }
            break;
        case Qt::ForegroundRole:
            if (row.setAside) return m_asideForeground;
            break;
        case kRowIdRole: return row.id;
        case kSetAsideRole: return row.setAside;
        case kStatusRole: return Utf8(StatusWord(row.status));
        case kRowPercentRole:
            if (column == kStatus && row.percent >= 0) return row.percent;
            break;
        default: break;
    }
    return QVariant();
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row numbers and sections out of range are left to the base class, so the switch's default
    // below can only be the status column.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return QVariant();
    // The window's texts, in its translation context.
    switch (section) {
        case kName: return QCoreApplication::translate("CvstableDlg", "文件名称");
        case kSize: return QCoreApplication::translate("CvstableDlg", "大小");
        case kSource: return QCoreApplication::translate("CvstableDlg", "源文件");
        case kOutput: return QCoreApplication::translate("CvstableDlg", "加密后文件名");
        default: return QCoreApplication::translate("CvstableDlg", "状态");
    }
}

Qt::ItemFlags FileTableModel::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
    if (m_rows[Index(index.row())].setAside) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Only the status changes here: note, reason and percentage stay as they were, unlike SetStatus,
// which replaces note and reason too.
bool FileTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != kStatusRole ||
        !value.canConvert<RowStatus>()) {
        return false;
    }
    m_rows[Index(index.row())].status = value.value<RowStatus>();
    RowChanged(index.row());
    return true;
}

bool FileTableModel::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount()) return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    const auto first = m_rows.begin() + row, last = first + count;
    // The counter and the path tables are settled while the rows still exist, as both need the
    // rows' own data. Leaving a path behind would keep its name taken for good.
    for (auto it = first; it != last; ++it) {
        if (it->setAside) --m_rowsSetAside;
        m_paths.Remove(it->id, it->source, it->output);
    }
    m_rows.erase(first, last);
    endRemoveRows();
    return true;
}

void FileTableModel::RowChanged(int row, int firstColumn, int lastColumn) {
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

// Rows are only ever appended, each with a larger identity, so they are sorted by it.
int FileTableModel::RowOfId(quint64 id) const {
    // The binary search needs that order: inserting in the middle or sorting m_rows would make it
    // miss rows. With identities 3, 5 and 9, a search for 6 stops at 9, which differs, and gives
    // -1.
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), id,
                                     [](const Row& row, quint64 wanted) { return row.id < wanted; });
    return it != m_rows.end() && it->id == id ? static_cast<int>(it - m_rows.begin()) : -1;
}

int FileTableModel::RowOfJob(int job) const {
    // The result is -1 when the batch has no such job or its row has left the table; SetStatus and
    // SetPercent ignore that value.
    const BatchRows::Job* ofJob = m_batch.JobAt(job);
    return ofJob ? RowOfId(ofJob->row) : -1;
}

// The output path for `source` that names no row's source or output, nor the source itself.
QString FileTableModel::FreeOutputPath(const QString& source, const QString& folder) const {
    const std::string sourcePath = source.toStdString();
    return Utf8(DistinctOutputPath(sourcePath, folder.toStdString(), [&](const std::string& candidate) {
        // AddFiles asks before it records the new row, so m_paths doesn't know this source yet and
        // it is compared by itself.
        return candidate == sourcePath || m_paths.IsTaken(Utf8(candidate));
    }));
}

void FileTableModel::RenameOutput(int row, const QString& folder) {
    Row& at = m_rows[Index(row)];
    // The row's present output is still listed while the search runs, so it counts as taken and
    // can't come back as the new name.
    const QString renamed = FreeOutputPath(at.source, folder);
    m_paths.ChangeOutput(at.id, at.output, renamed);
    at.output = renamed;
    RowChanged(row, kOutput, kOutput);
}

void FileTableModel::AddFiles(const QStringList& paths, const QString& outputFolder) {
    const size_t firstRow = m_rows.size();
    // Identities from here on belong to rows still in `added`, in step with their position: with
    // firstId 12, row 14 is added[2].
    const quint64 firstId = m_nextId;
    std::vector<Row> added;  // new rows, not yet in the table
    m_paths.Reserve(static_cast<qsizetype>(m_rows.size()) + paths.size());
    for (const QString& source : paths) {
        // Add below runs for each row at once, so this also drops a path repeated within `paths`.
        if (m_paths.HasSource(source)) continue;
        const QFileInfo info(source);
        const QString output = FreeOutputPath(source, outputFolder);
        const quint64 id = m_nextId++;
        m_paths.Add(id, source, output);
        added.push_back({id, source, output, info.exists() ? info.size() : -1});

        // A row that would still write onto the new source gets another name, unless its file
        // is written or it belongs to the running batch (whose job writes the path it shows).
        for (const quint64 other : m_paths.RowsWithOutput(source)) {
            // If one call brings a file and then the very path chosen as its output, the first row
            // is renamed here. RenameOutput works on rows in the table, so a row still in `added`
            // has its path and its entry in m_paths changed by hand. The list walked is a copy, so
            // the change can't disturb the loop.
            if (other >= firstId) {
                Row& row = added[other - firstId];
                const QString renamed = FreeOutputPath(row.source, QFileInfo(source).path());
                m_paths.ChangeOutput(other, source, renamed);
                row.output = renamed;
                continue;
            }
            const int row = RowOfId(other);
            if (row < 0 || m_batch.IsPending(other) || m_rows[Index(row)].status == RowStatus::Done) {
                continue;
            }
            RenameOutput(row, QFileInfo(source).path());
        }
    }
    if (added.empty()) return;
    // All rows in one go: the view does its work once, not once a row.
    beginInsertRows(QModelIndex(), static_cast<int>(firstRow),
                    static_cast<int>(firstRow + added.size() - 1));
    m_rows.insert(m_rows.end(), std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
    endInsertRows();
}

std::vector<int> FileTableModel::RowsWritingOutside(const QString& folder) const {
    // Both sides are cleaned before they are compared, so /out/ and /out count as the same folder.
    const QString wanted = QDir::cleanPath(folder);
    std::vector<int> rows;
    for (int row = 0; row < rowCount(); ++row) {
        const Row& at = m_rows[Index(row)];
        const bool open = at.status == RowStatus::Waiting || at.status == RowStatus::Failed;
        if (open && !at.setAside && QDir::cleanPath(QFileInfo(at.output).path()) != wanted) rows.push_back(row);
    }
    return rows;
}

int FileTableModel::MoveOutputs(const std::vector<int>& rows, const QString& folder) {
    int moved = 0;
    for (const int row : rows) {
        const Row& at = m_rows[Index(row)];
        if (m_batch.IsPending(at.id) || at.setAside) continue;  // its job writes the path it shows
        RenameOutput(row, folder);
        ++moved;
    }
    return moved;
}

void FileTableModel::DeleteRows(std::vector<int> rows) {
    // Going from the highest index down leaves the lower ones valid. For 2, 3 and 7 the order is
    // 7, 3, 2: row 7 goes first, then removeRows(2, 2) takes the pair. Indexes must be distinct,
    // since a repeated one would hit the row that moved up.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    const auto pending = [&](int row) { return m_batch.IsPending(m_rows[Index(row)].id); };
    // Bottom up, a run of neighbouring rows at a time.
    for (size_t i = 0; i < rows.size();) {
        // The batch still holds this row's job, so the row stays and is only marked; its position
        // doesn't change either.
        if (pending(rows[i])) {
            SetAside(rows[i++]);
            continue;
        }
        size_t j = i + 1;
        while (j < rows.size() && rows[j] == rows[j - 1] - 1 && !pending(rows[j])) ++j;
        removeRows(rows[j - 1], static_cast<int>(j - i));
        i = j;
    }
}

void FileTableModel::SetAside(int row) {
    Row& at = m_rows[Index(row)];
    // A second deletion must not count the row twice: removeRows lowers m_rowsSetAside once per
    // row, and RemoveRowsSetAside stops when it reaches zero.
    if (at.setAside) return;
    at.setAside = true;
    ++m_rowsSetAside;
    RowChanged(row);
}

int FileTableModel::RemoveRowsSetAside() {
    // A row whose job ran has an output (or a reason) that the record must still tell.
    int ran = 0;
    for (const Row& row : m_rows) {
        // Only JobDone and JobFailed stamp a row with the batch's start, so a row deleted before
        // its job ran leaves no record.
        if (row.setAside && row.started.isValid() && row.started == m_batchStarted &&
            (row.status == RowStatus::Done || row.status == RowStatus::Failed)) {
            m_leftRecords.push_back(RecordOf(row));
            ++ran;
        }
    }
    // Runs are removed from the bottom. With rows 2, 3 and 5 of six set aside, 5 goes, then 2 and
    // 3 together; the counter is then 0, so rows 1 and 0 aren't visited.
    for (int row = rowCount() - 1; row >= 0 && m_rowsSetAside > 0;) {
        if (!m_rows[Index(row)].setAside) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && m_rows[Index(first - 1)].setAside) --first;
        removeRows(first, row - first + 1);
        row = first - 1;
    }
    return ran;
}

// Once the batch no longer holds them, rows that would write onto a file listed as a source
// (added while they were in the batch) get another name in the same folder.
void FileTableModel::RenameOutputsOverSources() {
    for (int row = 0; row < rowCount(); ++row) {
        const Row& at = m_rows[Index(row)];
        if (m_paths.HasSource(at.output) && !m_batch.IsPending(at.id) && at.status != RowStatus::Done) {
            RenameOutput(row, QFileInfo(at.output).path());
        }
    }
}

// Every row gets a job, even one that won't run, so a job's number is the row's index at this
// moment, and g_jobList, m_batch and the returned sizes share it. A null `only` takes all rows not
// done, an empty one takes none.
std::vector<int64_t> FileTableModel::BeginBatch(const std::vector<int>* only, int templateNumber,
                                                const QString& templateName, const QDateTime& started) {
    g_jobList.clear();
    m_batch.Begin();
    m_runningId = 0;
    m_batchTemplateNumber = templateNumber;
    m_batchTemplateName = templateName;
    m_batchStarted = started.isValid() ? started : QDateTime::currentDateTime();
    std::vector<bool> chosen(only ? m_rows.size() : 0, false);
    if (only) {
        for (const int row : *only) chosen[Index(row)] = true;
    }
    std::vector<int64_t> sizes;
    sizes.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        // A row left out is given to the worker as done, which it skips.
        const bool willRun = StatusWord(row.status) != kStatusDone && (!only || chosen[i]);
        // With rows Done, Failed and Waiting and only row 1 chosen, the worker gets done, failed,
        // done.
        g_jobList.push_back({row.source.toStdString(), row.output.toStdString(), willRun ? StatusWord(row.status) : kStatusDone});
        m_batch.AddJob(row.id, row.output, willRun);
        sizes.push_back(willRun ? QFileInfo(row.source).size() : BatchProgress::kSkipped);
    }
    return sizes;
}

void FileTableModel::SetStatus(int row, RowStatus status, Note note, FailReason reason) {
    // Job calls pass on -1 for a row that is gone. Note and reason are replaced together with the
    // status, so no old reason outlasts a new state.
    if (row < 0) return;
    Row& at = m_rows[Index(row)];
    at.status = status;
    at.note = note;
    at.reason = reason;
    RowChanged(row);
}

void FileTableModel::SetPercent(int row, int percent) {
    // An unchanged value sends no signal, which spares the view a repaint for each repeated
    // report; -1 means no percentage.
    if (row < 0 || m_rows[Index(row)].percent == percent) return;
    m_rows[Index(row)].percent = percent;
    RowChanged(row, kStatus, kStatus);
}

// The job in hand is over: its row shows its status word alone again.
void FileTableModel::EndRunningRow() {
    // The identity is cleared as it is read, so a late JobPercent finds 0 and does nothing.
    SetPercent(RowOfId(std::exchange(m_runningId, 0)), -1);
}

// A job is over: the job in hand, or an earlier one whose group of files was committed after
// the job in hand began.
void FileTableModel::EndJobRow(int row) {
    // When an earlier job is committed while a later one runs, m_runningId stays with the later
    // one, whose percentages must still find their row.
    if (row >= 0 && row == RowOfId(m_runningId)) m_runningId = 0;
    SetPercent(row, -1);
}

// The rows among `selected` (none: every row) whose state `wanted` accepts, in row order; rows
// set aside are never taken.
template <typename Wanted>
std::vector<int> FileTableModel::RowsWhere(const std::vector<int>& selected, Wanted wanted) const {
    std::vector<int> rows;
    const auto take = [&](int row) {
        const Row& at = m_rows[Index(row)];
        if (wanted(at.status) && !at.setAside) rows.push_back(row);
    };
    if (selected.empty()) {
        for (int row = 0; row < rowCount(); ++row) take(row);
    } else {
        for (const int row : selected) take(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<int> FileTableModel::RowsToRetry(const std::vector<int>& selected) const {
    return RowsWhere(selected, [](RowStatus status) { return status == RowStatus::Failed; });
}

std::vector<int> FileTableModel::RowsToCheck(const std::vector<int>& selected) const {
    return RowsWhere(selected,
                     [](RowStatus status) { return status == RowStatus::Done || status == RowStatus::Verified; });
}

std::vector<CheckJob> FileTableModel::BeginCheck(const std::vector<int>& rows, std::vector<int64_t>& sizes) {
    // The batch bookkeeping is reused for checks, so RowOfJob works for both. Here a job's number
    // is its position in `rows`, not the table row: with rows 4 and 9, job 1 is row 9.
    m_batch.Begin();
    m_runningId = 0;
    std::vector<CheckJob> jobs;
    sizes.clear();
    for (const int row : rows) {
        const Row& at = m_rows[Index(row)];
        jobs.push_back({at.output.toStdString(), at.source.toStdString()});
        m_batch.AddJob(at.id, at.output, true);
        // A check's size is the output without its trailer; a missing or shorter file counts as 0,
        // never negative.
        sizes.push_back(std::max<qint64>(0, QFileInfo(at.output).size() - static_cast<qint64>(kTrailerSize)));
    }
    return jobs;
}

void FileTableModel::CheckStarted(int job) {
    const int row = RowOfJob(job);
    if (const BatchRows::Job* ofJob = m_batch.JobAt(job)) m_runningId = ofJob->row;
    SetStatus(row, RowStatus::Checking, Note::None);
    SetPercent(row, 0);
}

void FileTableModel::CheckEnded(int job, const OutputCheck& check) {
    const int row = RowOfJob(job);
    m_batch.JobEnded(job);
    EndRunningRow();
    if (row < 0) return;
    Row& at = m_rows[Index(row)];
    if (check.status == OutputCheck::Status::Stopped) {
        // A stopped check proves nothing, so the row returns to what it was: `checked` tells
        // whether an earlier check had finished.
        SetStatus(row, at.checked ? RowStatus::Verified : RowStatus::Done, Note::None);
        return;
    }
    at.checked = true;
    if (check.ok()) {
        SetStatus(row, RowStatus::Verified, Note::None);
        return;
    }
    at.checkStatus = static_cast<quint8>(check.status);
    // One field holds either the content length or the offset; NoteText passes the status along
    // with it, which tells them apart.
    at.checkOffset = check.status == OutputCheck::Status::LengthDiffers ? check.contentLength : check.offset;
    at.checkSourceLength = check.sourceLength;
    SetStatus(row, RowStatus::Failed, Note::CheckFailed);
}

void FileTableModel::JobFlushing(int job) {
    const int row = RowOfJob(job);
    // m_runningId is kept, since the job isn't over; JobPercent looks at the Flushing status to
    // keep the percentage from coming back.
    SetPercent(row, -1);
    SetStatus(row, RowStatus::Flushing, Note::None);
}

RowRecord FileTableModel::RecordOf(const Row& row) const {
    RowRecord record{row.source, row.output, -1, QString(), "waiting", nullptr, QString(), 0, 0, nullptr, row.started};
    // A row that failed its check has status Failed, yet its output was written, so it keeps the
    // template, size and time; other failures keep the defaults set above.
    const bool made = StatusWord(row.status) == kStatusDone || row.note == Note::CheckFailed;
    if (made) {
        record.templateNumber = row.templateNumber;
        record.templateName = row.templateName;
        record.bytes = row.protectedBytes;
        record.seconds = row.seconds;
    }
    if (row.checked) record.verification = row.note == Note::CheckFailed ? "failed" : "verified";
    if (StatusWord(row.status) == kStatusDone) {
        record.status = "done";
    } else if (row.status == RowStatus::Failed) {
        const bool stopped = row.note == Note::Failed && row.reason == FailReason::Stopped;
        record.status = stopped ? "stopped" : "failed";
        record.reason = row.note == Note::CheckFailed ? "verify-failed"
                      : row.note == Note::Withdrawn   ? "output-is-listed-source"
                                                      : FailReasonCode(row.reason);
        // Asking for the status column gets the failure text even for a row set aside, for which
        // other columns give the set-aside text.
        record.reasonText = NoteText(row, kStatus);
    } else if (StatusWord(row.status) == kStatusRunning) {
        record.status = "running";
    }
    return record;
}

std::vector<RowRecord> FileTableModel::Records() const {
    std::vector<RowRecord> records;
    records.reserve(m_rows.size() + m_leftRecords.size());
    for (const Row& row : m_rows) records.push_back(RecordOf(row));
    records.insert(records.end(), m_leftRecords.begin(), m_leftRecords.end());
    return records;
}

bool FileTableModel::JobStarted(int job) {
    // A file listed as a source since Start (added, or its protected file taken in as a
    // source) is never written over.
    const BatchRows::Job* ofJob = m_batch.JobAt(job);
    // The path tested is the one noted when the batch began. On false nothing has been changed, so
    // the row keeps its status.
    if (ofJob && m_paths.HasSource(ofJob->output)) return false;
    const int row = RowOfJob(job);
    SetStatus(row, RowStatus::Running, Note::None);
    if (ofJob) m_runningId = ofJob->row;
    m_runningSinceMs = m_clock.elapsed();
    // Kept per job, because the next job may start and move m_runningSinceMs before this one is
    // reported done.
    m_jobStartMs[job] = m_runningSinceMs;
    SetPercent(row, 0);
    return true;
}

void FileTableModel::JobPercent(int percent) {
    if (m_runningId == 0) return;
    const int row = RowOfId(m_runningId);
    // The 100 % that follows a flush is no news: the row says it is being written until done.
    if (row >= 0 && m_rows[Index(row)].status == RowStatus::Flushing) return;
    SetPercent(row, percent);
}

void FileTableModel::JobDone(int job) {
    const int row = RowOfJob(job);
    m_batch.JobEnded(job);
    const auto started = m_jobStartMs.find(job);
    const qint64 startMs = started != m_jobStartMs.end() ? started->second : m_runningSinceMs;
    if (started != m_jobStartMs.end()) m_jobStartMs.erase(started);
    if (row >= 0) {
        Row& at = m_rows[Index(row)];
        at.templateNumber = m_batchTemplateNumber;
        at.templateName = m_batchTemplateName;
        // The clock counts milliseconds: a job begun at 12000 and done at 14500 took 2.5 seconds.
        at.seconds = static_cast<float>(m_clock.elapsed() - startMs) / 1000.0f;
        at.started = m_batchStarted;
        // What the output holds of its source, whatever the source's size when it was added.
        at.protectedBytes = std::max<qint64>(0, QFileInfo(at.output).size() - static_cast<qint64>(kTrailerSize));
        at.checked = false;  // a new output
        if (at.size < 0) {  // a source missing when it was added, there now
            at.size = QFileInfo(at.source).size();
            RowChanged(row, kSize, kSize);
        }
    }
    // The percentage goes before the status turns to Done, so no view sees a finished row with one
    // left.
    EndJobRow(row);
    SetStatus(row, RowStatus::Done, Note::None);
}

void FileTableModel::JobFailed(int job, FailReason reason, bool withdrawn) {
    const int row = RowOfJob(job);
    m_batch.JobEnded(job);
    m_jobStartMs.erase(job);
    EndJobRow(row);
    // Marks the row as having run, which RemoveRowsSetAside needs in order to keep a record of the
    // failure.
    if (row >= 0) m_rows[Index(row)].started = m_batchStarted;
    SetStatus(row, RowStatus::Failed, withdrawn ? Note::Withdrawn : Note::Failed, reason);
    // Its job is over: the next one writes a free name.
    if (withdrawn && row >= 0) RenameOutput(row, QFileInfo(m_rows[Index(row)].output).path());
}

int FileTableModel::EndBatch() {
    // The order matters: the batch ends first so that its rows can be renamed, and rows set aside
    // leave before the renaming, since their sources then no longer force another row to a new
    // name.
    m_batch.End();
    m_jobStartMs.clear();
    EndRunningRow();
    const int ranAndLeft = RemoveRowsSetAside();
    RenameOutputsOverSources();
    return ranAndLeft;
}

}  // namespace vorn
