#include "engine/batch_worker.h"


#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/partial_file.h"

#include "engine/template_keys.h"
#include "platform/process.h"

namespace vorn {

std::list<FileTableItem> g_jobList;
FailReason g_lastFailReason = FailReason::None;

BatchKeys::~BatchKeys() {
    SecureWipe(contentKey.data(), contentKey.size());
    SecureWipe(maskSource.data(), maskSource.size());
}

BatchKeys TakeBatchKeys() {
    BatchKeys keys;
    keys.contentKey = ContentKey;
    keys.maskSource = ActiveBuiltinKey;
    keys.trailer.templateValue = SelectedPlateValue;
    keys.trailer.templateNumber = SelectedPlateId;
    keys.trailer.templateCode = SelectedPlateCode;
    return keys;
}

namespace {

// The files of a group stay open until their commit, so a group holds no more files than let
// every worker's group, plus the input and output in hand, fit in the descriptors the process
// may open; otherwise the last files of a group would fail to be created.
size_t GroupFilesFor(unsigned threads) {
    const uint64_t limit = platform::OpenFileLimit();
    if (limit == 0) return kMaxGroupFiles;
    constexpr uint64_t kKeptForTheRest = 64;  // standard streams, lists, folders, the libraries'
    const uint64_t spare = limit > kKeptForTheRest ? limit - kKeptForTheRest : 0;
    const uint64_t perWorker = spare / std::max(1u, threads);
    // Less the input and the output in hand.
    return perWorker <= 3 ? 1 : std::min<size_t>(kMaxGroupFiles, perWorker - 2);
}

// The one way notifications leave the workers: one at a time, so that several workers can share
// a window that handles them one by one, and g_lastFailReason is the reason of the failure being
// handled.
class Notifier {
public:
    explicit Notifier(JobNotifyTarget* window) : m_window(window) {}
    long Send(int code, const int* value) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_window->SendJobNotify(code, value);
    }
    void Report(int job, bool done, FailReason reason) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (done) {
            m_window->SendJobNotify(JN_JOB_DONE, &job);
        } else {
            g_lastFailReason = reason;
            m_window->SendJobNotify(JN_JOB_FAILED, &job);
        }
    }

private:
    JobNotifyTarget* m_window;
    std::mutex m_lock;
};

// Files written and not yet committed, with their jobs. A group is committed when it is full,
// holds much data, or its oldest file has waited long enough that its "done" should be seen.
class CommitGroup {
public:
    CommitGroup(Notifier& notifier, const WriteOptions& options, size_t maxFiles, bool announceFlushes)
        : m_notifier(notifier), m_options(options), m_maxFiles(maxFiles), m_announceFlushes(announceFlushes) {}

    void Add(int job, std::unique_ptr<PartialFile> file, ExistingOutput existing) {
        if (m_files.empty()) m_oldest = Clock::now(), m_existing = existing;
        // A large file's write-back starts now, so that the group's flush finds it under way; for
        // a small one the call costs more processor time than the flush saves.
        if (m_options.durable && file->Size() >= kWriteBackFromBytes) file->StartWriteBack();
        m_bytes += file->Size();
        m_jobs.push_back(job);
        m_files.push_back(std::move(file));
    }

    // A group is committed with one rule for what is at the output paths.
    bool HoldsOtherThan(ExistingOutput other) const { return !m_files.empty() && other != m_existing; }

    bool Due() const {
        return !m_files.empty() &&
               (m_files.size() >= m_maxFiles || m_bytes >= kMaxGroupBytes || Clock::now() - m_oldest >= kMaxWait);
    }

    void Commit() {
        if (m_files.empty()) return;
        WriteOptions options = m_options;
        options.existing = m_existing;
        // A stop seen before the flush begins (the job in hand was stopped, or the list ends
        // there) leaves the group's files complete and not in hand: they are committed.
        if (g_stopRequested.load()) options.stopBeforeRename = false;
        std::vector<FailReason> reasons(m_files.size(), FailReason::None);
        if (m_announceFlushes) {
            // A stop during the flush drops only the files whose flush was announced, as it drops
            // a file committed alone; the others were never shown as being written.
            std::vector<std::unique_ptr<PartialFile>> quiet, told;
            std::vector<size_t> quietAt, toldAt;
            for (size_t i = 0; i < m_files.size(); ++i) {
                const bool large = m_files[i]->Size() >= kWriteBackFromBytes;
                if (large) m_notifier.Send(JN_JOB_FLUSHING, &m_jobs[i]);
                (large ? toldAt : quietAt).push_back(i);
                (large ? told : quiet).push_back(std::move(m_files[i]));
            }
            m_files.clear();
            WriteOptions quietOptions = options;
            quietOptions.stopBeforeRename = false;
            const std::vector<FailReason> quietReasons = CommitOutputs(quiet, quietOptions);
            const std::vector<FailReason> toldReasons = CommitOutputs(told, options);
            for (size_t k = 0; k < quietAt.size(); ++k) reasons[quietAt[k]] = quietReasons[k];
            for (size_t k = 0; k < toldAt.size(); ++k) reasons[toldAt[k]] = toldReasons[k];
        } else {
            reasons = CommitOutputs(m_files, options);
        }
        const std::vector<int> jobs = std::move(m_jobs);
        m_jobs.clear();
        m_bytes = 0;
        for (size_t i = 0; i < jobs.size(); ++i) m_notifier.Report(jobs[i], reasons[i] == FailReason::None, reasons[i]);
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int64_t kMaxGroupBytes = int64_t{64} << 20;
    static constexpr int64_t kWriteBackFromBytes = int64_t{256} << 10;
    static constexpr auto kMaxWait = std::chrono::milliseconds(100);

    Notifier& m_notifier;
    const WriteOptions& m_options;
    const size_t m_maxFiles;
    const bool m_announceFlushes;
    std::vector<int> m_jobs;
    std::vector<std::unique_ptr<PartialFile>> m_files;
    ExistingOutput m_existing = ExistingOutput::Replace;
    int64_t m_bytes = 0;
    Clock::time_point m_oldest;
};

// The file in hand's notifications, committing a group that is due first, so that files
// finished earlier are reported while a long one is still being written.
class ProgressTarget : public JobNotifyTarget {
public:
    ProgressTarget(Notifier& notifier, CommitGroup& group) : m_notifier(notifier), m_group(group) {}
    long SendJobNotify(int code, const int* value) override {
        if (code == JN_PROGRESS && m_group.Due()) m_group.Commit();
        return m_notifier.Send(code, value);
    }

private:
    Notifier& m_notifier;
    CommitGroup& m_group;
};

// The jobs of one batch as the workers take them, in list order (or from a JobSource), and the
// folders swept so far.
class JobQueue {
public:
    explicit JobQueue(const BatchOptions& options) : m_options(options), m_next(g_jobList.begin()) {}

    // The next job to run, with the leftovers of killed runs swept from its output folder before
    // this batch writes there; false once the list is exhausted or a stop is seen (from a source
    // without `wait`: when none is there now).
    bool Take(bool wait, TakenJob& job) {
        if (m_options.source) {
            if (g_stopRequested.load() || !m_options.source->Next(wait, job)) return false;
            std::lock_guard<std::mutex> hold(m_lock);
            Sweep(job.item);
            return true;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        for (; m_next != g_jobList.end(); ++m_next, ++m_index) {
            if (g_stopRequested.load()) return false;
            if (m_next->status == kStatusDone) continue;
            job.item = *m_next;
            job.index = m_index;
            job.existing = m_options.write.existing;
            job.expectedInput.reset();
            if (static_cast<size_t>(m_index) < m_options.expectedInputs.size()) {
                job.expectedInput = m_options.expectedInputs[static_cast<size_t>(m_index)];
            }
            ++m_next, ++m_index;
            Sweep(job.item);
            return true;
        }
        return false;
    }

private:
    void Sweep(const FileTableItem& item) {
        if (const auto folder = PartialFolderOf(item.encryptedFile); m_sweptFolders.insert(folder).second) {
            RemoveStalePartials(folder);
        }
    }

    const BatchOptions& m_options;
    std::mutex m_lock;
    std::list<FileTableItem>::iterator m_next;
    int m_index = 0;
    std::set<std::string> m_sweptFolders;
};

// One worker: takes jobs until the queue is exhausted or a stop ends a job. True when a stop
// inside a job ended it.
bool RunJobs(JobQueue& queue, Notifier& notifier, BlockCipher& cipher, const BatchKeys& keys,
             const BatchOptions& options) {
    CommitGroup group(notifier, options.write, GroupFilesFor(options.threads), options.announceGroupFlushes);
    ProgressTarget progress(notifier, group);
    TakenJob job;
    auto take = [&] {
        if (queue.Take(false, job)) return true;
        if (!options.source) return false;
        group.Commit();  // nothing to do now: what was written is made durable before waiting
        return queue.Take(true, job);
    };
    while (take()) {
        const FileTableItem& item = job.item;
        const int i = job.index;
        if (group.Due() || group.HoldsOtherThan(job.existing)) group.Commit();
        if (notifier.Send(JN_JOB_STARTED, &i) == JN_WITHDRAW_JOB) {
            notifier.Report(i, false, FailReason::None);
            continue;
        }
        FailReason reason = FailReason::None;
        std::unique_ptr<PartialFile> written;
        const WriteOptions* write = &options.write;
        WriteOptions expecting;
        if (job.expectedInput || job.existing != options.write.existing) {
            expecting = options.write;
            expecting.expectedInput = job.expectedInput;
            expecting.existing = job.existing;
            write = &expecting;
        }
        const int result = WriteProtectedFile(item.sourceFile, item.encryptedFile, keys.trailer, keys.maskSource,
                                              &progress, &reason, *write, written, &cipher);
        if (result == ENCRYPT_OK && options.groupCommits) {
            const int complete = 100;
            notifier.Send(JN_PROGRESS, &complete);
            group.Add(i, std::move(written), write->existing);
            continue;
        }
        if (result == ENCRYPT_OK) {
            // Committed, 100 % sent and reported before the next job starts, as EncryptFile does;
            // the window hears first that the flush, perhaps a long one, has begun.
            std::vector<std::unique_ptr<PartialFile>> one;
            one.push_back(std::move(written));
            notifier.Send(JN_JOB_FLUSHING, &i);
            reason = CommitOutputs(one, *write).front();
            const int complete = 100;
            if (reason == FailReason::None) notifier.Send(JN_PROGRESS, &complete);
            notifier.Report(i, reason == FailReason::None, reason);
            if (reason == FailReason::Stopped) return true;
            continue;
        }
        group.Commit();  // earlier jobs are reported before this one
        notifier.Report(i, false, reason);
        if (result == ENCRYPT_STOPPED) return true;
    }
    group.Commit();
    return false;
}

}  // namespace

unsigned EncryptThreadProc(JobNotifyTarget* window, BatchKeys keys, BatchOptions options) {
    ContentCipher.SetKey(keys.contentKey, false);
    Notifier notifier(window);
    JobQueue queue(options);
    bool stoppedInAJob = false;
    if (options.threads <= 1) {
        stoppedInAJob = RunJobs(queue, notifier, ContentCipher, keys, options);
    } else {
        std::vector<std::unique_ptr<BlockCipher>> ciphers;
        std::vector<std::thread> helpers;
        std::atomic<bool> helperStopped{false};
        for (unsigned t = 1; t < options.threads; ++t) {
            ciphers.push_back(std::make_unique<BlockCipher>());
            ciphers.back()->SetKey(keys.contentKey, false);
            helpers.emplace_back([&, cipher = ciphers.back().get()] {
                if (RunJobs(queue, notifier, *cipher, keys, options)) helperStopped = true;
            });
        }
        stoppedInAJob = RunJobs(queue, notifier, ContentCipher, keys, options);
        for (auto& helper : helpers) helper.join();
        stoppedInAJob = stoppedInAJob || helperStopped;
    }
    if (stoppedInAJob) {
        notifier.Send(JN_ENABLE_START, nullptr);
        notifier.Send(JN_ENABLE_CANCEL, nullptr);
        return 0;
    }
    // Set before the end codes: once Start is usable again, a new batch's cleared flag must not
    // be overwritten by this ending worker.
    g_stopRequested.store(true);
    notifier.Send(JN_ENABLE_START, nullptr);
    notifier.Send(JN_ENABLE_CANCEL, nullptr);
    return 1;
}

}  // namespace vorn
