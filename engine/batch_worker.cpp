#include "batch_worker.h"

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <set>
#include <vector>

#include "partial_file.h"

#include "template_keys.h"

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

void EndBatch(JobNotifyTarget* window) {
    window->SendJobNotify(JN_ENABLE_START, nullptr);
    window->SendJobNotify(JN_ENABLE_CANCEL, nullptr);
}

void ReportJob(JobNotifyTarget* window, int job, bool done, FailReason reason) {
    if (done) {
        window->SendJobNotify(JN_JOB_DONE, &job);
    } else {
        g_lastFailReason = reason;
        window->SendJobNotify(JN_JOB_FAILED, &job);
    }
}

// Files written and not yet committed, with their jobs. A group is committed when it is full,
// holds much data, or its oldest file has waited long enough that its "done" should be seen.
class CommitGroup {
public:
    CommitGroup(JobNotifyTarget* window, const WriteOptions& options) : m_window(window), m_options(options) {}

    void Add(int job, std::unique_ptr<PartialFile> file) {
        if (m_files.empty()) m_oldest = Clock::now();
        if (m_options.durable) file->StartWriteBack();
        struct stat info {};
        if (::fstat(file->Fd(), &info) == 0) m_bytes += info.st_size;
        m_jobs.push_back(job);
        m_files.push_back(std::move(file));
    }

    bool Due() const {
        return !m_files.empty() &&
               (m_files.size() >= kMaxGroupFiles || m_bytes >= kMaxGroupBytes || Clock::now() - m_oldest >= kMaxWait);
    }

    void Commit() {
        if (m_files.empty()) return;
        const std::vector<FailReason> reasons = CommitOutputs(m_files, m_options);
        const std::vector<int> jobs = std::move(m_jobs);
        m_jobs.clear();
        m_bytes = 0;
        for (size_t i = 0; i < jobs.size(); ++i) {
            ReportJob(m_window, jobs[i], reasons[i] == FailReason::None, reasons[i]);
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int64_t kMaxGroupBytes = int64_t{64} << 20;
    static constexpr auto kMaxWait = std::chrono::milliseconds(100);

    JobNotifyTarget* m_window;
    const WriteOptions& m_options;
    std::vector<int> m_jobs;
    std::vector<std::unique_ptr<PartialFile>> m_files;
    int64_t m_bytes = 0;
    Clock::time_point m_oldest;
};

// Hands the file in hand's notifications to the window, committing a group that is due first,
// so that files finished earlier are reported while a long one is still being written.
class CommittingTarget : public JobNotifyTarget {
public:
    CommittingTarget(JobNotifyTarget* window, CommitGroup& group) : m_window(window), m_group(group) {}
    long SendJobNotify(int code, const int* value) override {
        if (code == JN_PROGRESS && m_group.Due()) m_group.Commit();
        return m_window->SendJobNotify(code, value);
    }

private:
    JobNotifyTarget* m_window;
    CommitGroup& m_group;
};

}  // namespace

unsigned EncryptThreadProc(JobNotifyTarget* window, BatchKeys keys, BatchOptions options) {
    ContentCipher.SetKey(keys.contentKey, false);
    CommitGroup group(window, options.write);
    CommittingTarget progressTarget(window, group);

    std::set<std::string> sweptFolders;
    int i = 0;
    for (auto job = g_jobList.begin(); job != g_jobList.end(); ++job, ++i) {
        if (g_stopRequested.load()) break;
        const FileTableItem item = *job;
        if (item.status == kStatusDone) continue;
        if (group.Due()) group.Commit();
        // Leftovers of a killed run go once per folder and batch, before this batch adds its own.
        if (const auto folder = PartialFolderOf(item.encryptedFile); sweptFolders.insert(folder).second) {
            RemoveStalePartials(folder);
        }

        if (window->SendJobNotify(JN_JOB_STARTED, &i) == JN_WITHDRAW_JOB) {
            g_lastFailReason = FailReason::None;
            window->SendJobNotify(JN_JOB_FAILED, &i);
            continue;
        }
        FailReason reason = FailReason::None;
        int result;
        if (options.groupCommits) {
            std::unique_ptr<PartialFile> written;
            result = WriteProtectedFile(item.sourceFile, item.encryptedFile, keys.trailer, keys.maskSource,
                                        &progressTarget, &reason, options.write, written);
            if (result == ENCRYPT_OK) {
                const int complete = 100;
                window->SendJobNotify(JN_PROGRESS, &complete);
                group.Add(i, std::move(written));
                continue;
            }
            group.Commit();  // earlier jobs are reported before this one
        } else {
            result = EncryptFile(item.sourceFile, item.encryptedFile, keys.trailer, keys.maskSource, window,
                                 &reason, options.write);
        }
        ReportJob(window, i, result >= 0, reason);
        if (result == ENCRYPT_STOPPED) {
            EndBatch(window);
            return 0;
        }
    }
    group.Commit();
    // Set before the end codes: once Start is usable again, a new batch's cleared flag must not
    // be overwritten by this ending worker.
    g_stopRequested.store(true);
    EndBatch(window);
    return 1;
}

}  // namespace vorn
