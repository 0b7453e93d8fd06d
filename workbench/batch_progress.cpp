#include "workbench/batch_progress.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorn {

namespace {

constexpr int64_t kSampleMs = 250;    // one sample per quarter second is plenty
constexpr int64_t kWindowMs = 5000;   // the speed is that of the last five seconds or so
constexpr int64_t kMinSpanMs = 500;   // less than this tells too little
// A time left needs more: two seconds of work, and bytes seen that are at least a hundredth of
// those left. A small file's pace says nothing of a big one's, whose percentages arrive a
// hundredth at a time.
constexpr int64_t kMinEstimateMs = 2000;
constexpr int64_t kMinEstimateShare = 100;

}  // namespace

BatchProgress::BatchProgress(Clock clockMs) : m_clock(std::move(clockMs)) {}

void BatchProgress::Begin(const std::vector<int64_t>& jobSizes) {
    m_sizes = jobSizes;
    m_totalBytes = m_endedBytes = m_currentDone = m_encrypted = 0;
    m_current = -1;
    m_jobsToRun = m_endedJobs = m_doneJobs = m_stoppedJobs = 0;
    for (const int64_t size : m_sizes) {
        if (size == kSkipped) continue;
        m_totalBytes += std::max<int64_t>(size, 0);
        ++m_jobsToRun;
    }
    m_running = m_begun = true;
    m_stopped = false;
    m_beginMs = m_endMs = m_clock();
    m_samples.assign(1, {m_beginMs, 0});
}

void BatchProgress::JobStarted(int index) {
    if (!m_running) return;
    m_current = index;
    m_currentDone = 0;
    Note();
}

void BatchProgress::JobPercent(int percent) {
    if (!m_running || m_current < 0 || m_current >= static_cast<int>(m_sizes.size())) return;
    const int64_t size = std::max<int64_t>(m_sizes[m_current], 0);
    const int64_t done = size / 100 * std::clamp(percent, 0, 100) +
                         size % 100 * std::clamp(percent, 0, 100) / 100;
    // Percentages only rise within a file; a late smaller one is ignored.
    if (done > m_currentDone) {
        m_encrypted += done - m_currentDone;
        m_currentDone = done;
    }
    Note();
}

void BatchProgress::JobEnded(int index, bool done) { EndJob(index, done); }

bool BatchProgress::EndJob(int index, bool done) {
    if (!m_running || index < 0 || index >= static_cast<int>(m_sizes.size())) return false;
    const int64_t size = std::exchange(m_sizes[index], kSkipped);
    if (size == kSkipped) return false;  // not in this batch, or reported already
    const int64_t whole = std::max<int64_t>(size, 0);
    if (index == m_current) {
        if (done) m_encrypted += whole - m_currentDone;
        m_currentDone = 0;
        m_current = -1;
    }
    m_endedBytes += whole;
    ++m_endedJobs;
    if (done) ++m_doneJobs;
    Note();
    return true;
}

void BatchProgress::JobStopped(int index) {
    if (!m_running) return;
    if (EndJob(index, false)) ++m_stoppedJobs;
    m_stopped = true;
}

void BatchProgress::End() {
    if (!m_running) return;
    m_currentDone = 0;
    m_current = -1;
    m_running = false;
    m_endMs = m_clock();
}

int BatchProgress::Permille() const {
    if (m_totalBytes > 0) {
        return static_cast<int>(static_cast<double>(DoneBytes()) * 1000.0 /
                                static_cast<double>(m_totalBytes));
    }
    return m_jobsToRun > 0 ? m_endedJobs * 1000 / m_jobsToRun : (m_begun ? 1000 : 0);
}

std::optional<double> BatchProgress::BytesPerSecond() const {
    if (!m_begun) return std::nullopt;
    if (!m_running) {
        const int64_t span = m_endMs - m_beginMs;
        if (span <= 0) return std::nullopt;
        return static_cast<double>(m_encrypted) * 1000.0 / static_cast<double>(span);
    }
    const Sample& from = m_samples.front();
    const int64_t span = m_clock() - from.ms;
    if (span < kMinSpanMs) return std::nullopt;
    return static_cast<double>(m_encrypted - from.bytes) * 1000.0 / static_cast<double>(span);
}

std::optional<int64_t> BatchProgress::SecondsLeft() const {
    if (!m_begun || IsStopped()) return std::nullopt;  // stopped: nothing more will be done
    if (IsComplete()) return 0;
    if (!m_running) return std::nullopt;
    const Sample& from = m_samples.front();
    const int64_t span = m_clock() - from.ms;
    const int64_t seen = m_encrypted - from.bytes;
    const int64_t left = m_totalBytes - DoneBytes();
    if (span < kMinEstimateMs || seen <= 0 || seen * kMinEstimateShare < left) {
        return std::nullopt;
    }
    const double speed = static_cast<double>(seen) * 1000.0 / static_cast<double>(span);
    return static_cast<int64_t>(std::ceil(static_cast<double>(left) / speed));
}

void BatchProgress::Note() {
    const int64_t now = m_clock();
    if (now - m_samples.back().ms >= kSampleMs) m_samples.push_back({now, m_encrypted});
    // The oldest sample kept is the newest one at least a window old.
    while (m_samples.size() >= 2 && now - m_samples[1].ms >= kWindowMs) m_samples.pop_front();
}

}  // namespace vorn
