/*
 * Jobs are kept in the order they were added, so a job's index is its position. Pending rows sit
 * in a separate set that shrinks as jobs end; an index out of range changes nothing.
 */
#include "workbench/batch_rows.h"

namespace vorn {

void BatchRows::Begin() {
    m_jobs.clear();
    m_pending.clear();
    m_running = true;
}

void BatchRows::AddJob(quint64 row, const QString& output, bool willRun) {
    m_jobs.push_back({row, output});
    if (willRun) m_pending.insert(row);
}

void BatchRows::JobEnded(int index) {
    if (const Job* job = JobAt(index)) m_pending.remove(job->row);
}

void BatchRows::End() {
    m_jobs.clear();
    m_pending.clear();
    m_running = false;
}

const BatchRows::Job* BatchRows::JobAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_jobs.size()) return nullptr;
    return &m_jobs[static_cast<size_t>(index)];
}

}  // namespace vorn
