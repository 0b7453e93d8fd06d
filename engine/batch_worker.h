// The batch worker: encrypts the jobs of g_jobList one after the other on a thread of its own
// and reports every step to the window with WM_JOB_NOTIFY.
#pragma once

#include <list>
#include <optional>
#include <string>
#include <vector>

#include "engine/cipher/block_cipher.h"
#include "engine/job_signals.h"
#include "engine/protected_file.h"

namespace vorn {

inline const std::string kStatusWaiting = "等待开始";
inline const std::string kStatusRunning = "正在加密";
inline const std::string kStatusDone = "完成";
inline const std::string kStatusFailed = "失败";

struct FileTableItem {
    std::string sourceFile;
    std::string encryptedFile;
    std::string status;  // a job reading exactly "完成" is skipped
};

// Jobs of the current batch, in row order. Written only while no batch runs; read by the worker.
extern std::list<FileTableItem> g_jobList;

// Why the job just reported with JN_JOB_FAILED failed. Written by the worker right before it
// sends JN_JOB_FAILED; valid to read while that notification is being handled.
extern FailReason g_lastFailReason;

// Everything a batch takes from the engine's key state, copied when the batch starts so that a
// template chosen meanwhile affects only later batches.
struct BatchKeys {
    Key256 contentKey{};
    Key256 maskSource{};
    ProtectionTrailer trailer;

    BatchKeys() = default;
    BatchKeys(const BatchKeys&) = default;
    BatchKeys& operator=(const BatchKeys&) = default;
    ~BatchKeys();
};

// Copies ContentKey, ActiveBuiltinKey and the selected plate's trailer values. Call it on the
// window's thread, where templates are prepared, before the worker starts.
BatchKeys TakeBatchKeys();

// One job as a batch's workers take it: what the file must be, what becomes of a file at its
// output path (in place of the batch's WriteOptions' own).
struct TakenJob {
    FileTableItem item;
    int index = 0;  // the value of its notifications
    std::optional<InputVersion> expectedInput;
    ExistingOutput existing = ExistingOutput::Replace;
};

// The jobs of a batch that goes on while more arrive (a hot folder's files as they settle), in
// place of g_jobList. Called from the worker threads, several at once.
class JobSource {
public:
    virtual ~JobSource() = default;
    // The next job. Without `wait`: false when none is there now; with it, waits for one, and
    // false once none will come and the batch may end. A worker commits the files it holds before
    // it waits, so that their "done" is not held up.
    virtual bool Next(bool wait, TakenJob& job) = 0;
};

struct BatchOptions {
    // How each file is written and committed: what becomes of a file at its output path (the
    // workbench replaces it), whether it is made durable, a record to go with it.
    WriteOptions write;
    // Finished files are committed several at a time (one flush of each folder for up to
    // kMaxGroupFiles files, fewer when the process may open few files: each stays open until its
    // commit), so many small files cost a few flushes instead of two each. A job's
    // JN_JOB_DONE (or a failed commit's JN_JOB_FAILED) then comes when its group is committed,
    // which may be after later jobs' JN_JOB_STARTED; without grouping, each job is committed and
    // reported before the next one starts.
    bool groupCommits = false;
    // With groupCommits, JN_JOB_FLUSHING also for each file of 256 KiB or more in a group about
    // to be flushed, for a window that shows a long flush.
    bool announceGroupFlushes = false;
    // Jobs encrypted at once, each on a thread of its own with a cipher of its own; 1 keeps the
    // list's order. Notifications still reach `window` one at a time, from any of the threads,
    // and the jobs' notifications interleave.
    unsigned threads = 1;
    // For inputs found unattended (a hot folder anyone may write to): empty, or the file and
    // version each job of g_jobList must find, in list order (WriteOptions::expectedInput).
    std::vector<InputVersion> expectedInputs;
    // When set, the jobs come from here and g_jobList and expectedInputs are not read.
    JobSource* source = nullptr;
};

inline constexpr size_t kMaxGroupFiles = 256;

// The worker's body: keys ContentCipher, runs every job not yet "完成", and ends with
// JN_ENABLE_START, JN_ENABLE_CANCEL; a job whose JN_JOB_STARTED is answered with JN_WITHDRAW_JOB
// is reported failed without being opened. Returns 1 when the batch ends between jobs, 0 when a stop
// inside a job ends it. `window` receives every notification (synchronously), JN_JOB_DONE only
// once the file is complete under its name (on stable storage when durable). Before the first
// job into each output folder it removes the temporary files of killed runs there.
unsigned EncryptThreadProc(JobNotifyTarget* window, BatchKeys keys, BatchOptions options = {});

}  // namespace vorn
