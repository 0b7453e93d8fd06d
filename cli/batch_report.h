// What `protect` and `watch` share around the batch worker: the template a run works with, the
// stop signals, and the report of each file as a status line or a JSON object.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cli/cli_texts.h"
#include "cli/json_report.h"
#include "engine/batch_worker.h"
#include "platform/file.h"
#include "platform/folder_events.h"

namespace vorn::cli {

using Clock = std::chrono::steady_clock;

// Seconds since `start`, to the microsecond.
double SecondsSince(Clock::time_point start);

// The cores this process may run on (taskset, cgroups' cpusets), at least 1.
unsigned UsableCores();

// Installs the provisioning's keys and prepares the template named `plateName` (the table's
// default when empty). Prints the problem and returns false when any of it fails.
bool PrepareTemplate(const std::string& provision, const std::string& plates, const std::string& plateName);

// A stop from outside (SIGINT, SIGTERM and SIGHUP: a scheduler's TERM, a closed terminal's HUP;
// the console's events on Windows) sets g_stopRequested and `also` (may be null), and wakes
// `waker` (may be null).
void InstallStopSignals(std::atomic<bool>* also = nullptr, platform::Waker* waker = nullptr);

// Where the report lines go: standard output, one whole line at a time from any thread. A line
// that cannot be written (a full disk, a closed pipe) is said once on standard error and stops the
// run, since nobody would learn what became of the later files.
class ReportWriter {
public:
    void Emit(const std::string& line);
    bool Failed() const { return m_failed.load(); }

private:
    std::mutex m_lock;
    std::atomic<bool> m_failed{false};
};

enum class Outcome { Waiting, Running, Done, Failed, Skipped, Stopped };

struct ReportSettings {
    bool json = false;
    Language language = Language::Chinese;  // of the status lines and the summary line
    bool skipDone = false;
    std::array<uint8_t, 32> keys{};  // the batch's key fingerprint, for the records and --skip-done
    // An output that another process put at the path meanwhile (OutputExists) and that records
    // this input as it is now counts as skipped: that process made this file.
    bool othersOutputIsSkipped = false;
};

// Reports each file as the worker finishes it, as a status line or a JSON object; called on the
// worker's thread, so each call has been handled by the time it returns. With skipDone a
// finished output is found right before its job and the job withdrawn, so the check sees what
// earlier jobs and other runs have written by then.
class BatchReport : public JobNotifyTarget {
public:
    BatchReport(const std::vector<FileTableItem>& jobs, std::vector<std::string> protectedInputs,
                ReportSettings settings, ReportWriter& writer);
    // A batch whose jobs come while it runs (Add); `ended` (may be null) is woken as each ends.
    BatchReport(ReportSettings settings, ReportWriter& writer, platform::Waker* ended);

    // A job for a batch made without a list: its index.
    int Add(const FileTableItem& job);
    // The jobs ended since the last call, in the order they ended (only without a list).
    std::vector<int> TakeEnded();

    long SendJobNotify(int code, const int* value) override;

    // The record of where an output came from, written onto its complete temporary file (an
    // OutputRecorder's body).
    int Record(platform::File& output, const InputVersion& input);

    // Reports the inputs that are protected files already, before any job.
    void ReportProtectedInputs();

    // Reports the jobs a stop left unstarted; this batch's counts (exitCode and seconds unset).
    SummaryReport Close();
    // How a job ended, and why when it failed.
    Outcome OutcomeOf(size_t job) const;
    FailReason ReasonOf(size_t job) const;
    const FileTableItem& Job(size_t job) const;
    // Jobs left unstarted, each with a "waiting" line when it was reported by Close.
    int NotStarted() const;

    // Close, then the summary (a JSON object, or the line on standard error). The exit code.
    int End(Clock::time_point batchStart);
    // The run's name its header gave, for the summary object to close that run.
    void NameRun(std::string run) { m_run = std::move(run); }

private:
    void Finish(int job, Outcome outcome, FailReason reason);
    void ReportNotStarted(size_t job);
    const char* Words(Word word) const { return WordText(m_settings.language, word); }
    size_t Count() const { return m_list ? m_list->size() : m_added.size(); }
    const FileTableItem& JobLocked(size_t job) const { return m_list ? (*m_list)[job] : m_added[job]; }

    // Held by every call: without a list, jobs are added while the workers report.
    mutable std::mutex m_lock;
    const std::vector<FileTableItem>* m_list = nullptr;
    std::deque<FileTableItem> m_added;
    std::vector<int> m_ended;
    platform::Waker* m_endedWaker = nullptr;
    std::vector<std::string> m_protectedInputs;
    ReportSettings m_settings;
    ReportWriter& m_writer;
    std::deque<Outcome> m_outcomes;
    std::deque<FailReason> m_reasons;
    // The job each worker thread has in hand: a job's notifications all come from the thread
    // that runs it, one notification at a time, so a percentage names its own file.
    std::unordered_map<std::thread::id, int> m_jobOfThread;
    std::deque<Clock::time_point> m_jobStarts;  // a job's done may come after later jobs start
    int64_t m_bytes = 0;
    bool m_live;
    std::atomic<bool> m_recordFailed{false};
    std::string m_run;
};

// The summary at the end of a run: a JSON object with --json, else the line on standard error.
// `notStarted` of summary.stopped had no line of their own but "waiting".
void EmitSummary(ReportWriter& writer, const ReportSettings& settings, const SummaryReport& summary, int notStarted);

}  // namespace vorn::cli
