// The figures of a running batch: bytes done over the bytes of the batch's files, the speed and
// the time left. Fed with the sizes taken at Start and the worker's notifications; the time comes
// from a clock given to it, so the figures can be driven in tests without waiting.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace vorn {

class BatchProgress {
public:
    using Clock = std::function<int64_t()>;  // milliseconds, never going back
    static constexpr int64_t kSkipped = -1;  // a job the worker skips ("完成")

    explicit BatchProgress(Clock clockMs);

    // A new batch: `jobSizes` by job index, kSkipped for jobs that will not run.
    void Begin(const std::vector<int64_t>& jobSizes);
    // The worker opened job `index`; its percentages follow.
    void JobStarted(int index);
    // Whole percentage of the job in hand.
    void JobPercent(int percent);
    // Job `index` is over. Done or failed, withdrawn or stopped: its work is over, so its whole
    // size counts as done and the bar reaches its end with the last job.
    void JobEnded(int index, bool done);
    // Job `index` was stopped by Cancel (counted as JobEnded(index, false)): the batch stops.
    void JobStopped(int index);
    // The batch has ended; a batch stopped before its last job stays short of its end.
    void End();

    bool IsRunning() const { return m_running; }
    bool HasBegun() const { return m_begun; }
    int64_t DoneBytes() const { return m_endedBytes + m_currentDone; }
    int64_t TotalBytes() const { return m_totalBytes; }
    // Share of the batch done, 0 to 1000. A batch of empty files counts its jobs.
    int Permille() const;
    // True once every job that was to run is over.
    bool IsComplete() const { return m_endedJobs == m_jobsToRun; }
    // Cancel stopped a job, or the batch ended before its last job.
    bool IsStopped() const { return m_stopped || (!m_running && m_begun && !IsComplete()); }
    // Bytes encrypted per second: over the last few seconds while running, over the whole
    // batch once it has ended. Empty until there is enough to tell.
    std::optional<double> BytesPerSecond() const;
    // The jobs of this batch by how they ended: done, failed (withdrawn included), stopped by
    // Cancel; and those to run that were never reached (the one in hand counts until it ends).
    int JobsDone() const { return m_doneJobs; }
    int JobsFailed() const { return m_endedJobs - m_doneJobs - m_stoppedJobs; }
    int JobsStopped() const { return m_stoppedJobs; }
    int JobsNotStarted() const { return m_jobsToRun - m_endedJobs; }
    // Seconds until the batch's end at the present speed: 0 once every job is over; empty
    // until the recent past has seen enough of the work (seconds of it, and a real share of the
    // bytes left) to tell, and once the batch has been stopped.
    std::optional<int64_t> SecondsLeft() const;

private:
    struct Sample {
        int64_t ms;
        int64_t bytes;  // encrypted so far (not counting failed files' rest)
    };
    void Note();
    bool EndJob(int index, bool done);  // false when the job was not one to count

    Clock m_clock;
    std::vector<int64_t> m_sizes;
    int64_t m_totalBytes = 0;
    int64_t m_endedBytes = 0;    // whole sizes of the jobs that are over
    int64_t m_currentDone = 0;   // of the job in hand
    int64_t m_encrypted = 0;     // bytes really encrypted, for the speed
    int m_current = -1;
    int m_jobsToRun = 0;
    int m_endedJobs = 0;
    int m_doneJobs = 0;
    int m_stoppedJobs = 0;
    bool m_running = false;
    bool m_begun = false;
    bool m_stopped = false;
    int64_t m_beginMs = 0;
    int64_t m_endMs = 0;
    std::deque<Sample> m_samples;  // the recent past, for the present speed
};

}  // namespace vorn
