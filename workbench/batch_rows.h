// Which row each job of the running batch came from. The worker reports by job index while the
// user adds and deletes rows, so the window keeps, per job, the identity of its row and the
// output path the job writes, and knows which rows the batch may still run or report.
#pragma once

#include <QSet>
#include <QString>

#include <vector>

namespace vorn {

class BatchRows {
public:
    struct Job {
        quint64 row;     // the identity of the row the job was made from
        QString output;  // the path the job writes
    };

    // Start of a batch: no jobs yet, running.
    void Begin();
    // The next job in job-index order; `willRun` is false for a job the worker skips ("完成").
    void AddJob(quint64 row, const QString& output, bool willRun);
    // The job has been reported done or failed: the batch no longer touches its row.
    void JobEnded(int index);
    // The batch has ended (or never got going).
    void End();

    bool IsRunning() const { return m_running; }
    const Job* JobAt(int index) const;
    // True while the running batch may still run the row's job or report on it.
    bool IsPending(quint64 row) const { return m_pending.contains(row); }

private:
    std::vector<Job> m_jobs;
    QSet<quint64> m_pending;
    bool m_running = false;
};

}  // namespace vorn
