/*
 * Follows each job of a batch from its notifications to its printed result. SendJobNotify receives
 * the worker's codes, keeps an outcome, a reason and a start time per job index, and hands ended
 * jobs to Finish, which prints through the shared ReportWriter. End runs last: Close prints the
 * jobs still waiting and counts the outcomes, then EmitSummary writes the totals. A report's own
 * lock guards its job state and is taken before the writer's lock, so code holding the writer's
 * lock must not call back into a report. A stop signal or a failed write sets g_stopRequested.
 */
#include "cli/batch_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cli/cli_setup.h"
#include "cli/commands.h"
#include "cli/source_record.h"
#include "engine/fail_reasons.h"
#include "platform/error.h"
#include "platform/file_info.h"
#include "platform/process.h"
#include "templates/ascii_text.h"

namespace vorn::cli {

namespace {

// Both are borrowed from the caller of InstallStopSignals, so what they point to must live for as
// long as a stop can arrive. Either may be null.
std::atomic<bool>* g_alsoStop = nullptr;
platform::Waker* g_waker = nullptr;

void RequestStop() {
    // The flags are set before the wake, so a thread that the waker rouses already finds the stop
    // requested.
    g_stopRequested.store(true);
    if (g_alsoStop) g_alsoStop->store(true);
    if (g_waker) g_waker->Wake();
}

}  // namespace

double SecondsSince(Clock::time_point start) {
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    // Rounds to whole microseconds: 1.23456789 s becomes 1234567.89, then 1234568, then 1.234568.
    return std::round(elapsed.count() * 1e6) / 1e6;
}

unsigned UsableCores() { return platform::UsableCores(); }

bool PrepareTemplate(const std::string& provision, const std::string& platesPath, const std::string& plateName) {
    // Each step returns early on failure, so PrepareTemplateKeys runs only once the provisioning
    // is installed and a plate has been found.
    if (!LoadAndInstallProvisioning(provision)) return false;
    const auto plates = ReadPlateTableFile(platesPath);
    if (!plates) return false;
    const AuthorityPlate* plate = plateName.empty() ? DefaultPlate(*plates) : LastPlateNamed(*plates, LowercaseAscii(plateName));
    if (!plate) {
        std::fprintf(stderr, "vorn-cli: no template named '%s' in %s\n", plateName.c_str(), platesPath.c_str());
        return false;
    }
    PrepareTemplateKeys(*plate);
    return true;
}

void InstallStopSignals(std::atomic<bool>* also, platform::Waker* waker) {
    // The pointers are stored before the handler is installed, so the first signal already sees
    // them. A call with the defaults clears both.
    g_alsoStop = also;
    g_waker = waker;
    platform::InstallStopHandler(RequestStop);
}

void ReportWriter::Emit(const std::string& line) {
    std::lock_guard<std::mutex> hold(m_lock);
    // After the first failure later lines are dropped silently, so the error is printed only once.
    if (m_failed) return;
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushing after each line makes a full disk or closed pipe show up at that line instead of at
    // exit. ferror also catches a failure of the two writes above, which the flush alone might not
    // return.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    // Saved first, because the calls that follow may change errno.
    const int error = errno;
    m_failed = true;
    g_stopRequested.store(true);
    std::fprintf(stderr, "vorn-cli: write error: %s\n", std::strerror(error));
}

// Only the address of `jobs` is kept, so the list must outlive the report and keep its order: a
// job's index in it is also its index in the outcomes, reasons and start times.
BatchReport::BatchReport(const std::vector<FileTableItem>& jobs, std::vector<std::string> protectedInputs,
                         ReportSettings settings, ReportWriter& writer)
    : m_list(&jobs), m_protectedInputs(std::move(protectedInputs)), m_settings(std::move(settings)), m_writer(writer),
      m_outcomes(jobs.size(), Outcome::Waiting), m_reasons(jobs.size(), FailReason::None), m_jobStarts(jobs.size()),
      m_live(platform::StandardErrorIsTerminal()) {}

// m_list stays null here, which makes Count and JobLocked use m_added and makes Finish collect
// ended jobs for TakeEnded.
BatchReport::BatchReport(ReportSettings settings, ReportWriter& writer, platform::Waker* ended)
    : m_endedWaker(ended), m_settings(std::move(settings)), m_writer(writer), m_live(platform::StandardErrorIsTerminal()) {}

int BatchReport::Add(const FileTableItem& job) {
    std::lock_guard<std::mutex> hold(m_lock);
    // The four containers grow together under the lock, so one index fits all of them.
    m_added.push_back(job);
    m_outcomes.push_back(Outcome::Waiting);
    m_reasons.push_back(FailReason::None);
    m_jobStarts.emplace_back();
    return static_cast<int>(m_added.size() - 1);
}

std::vector<int> BatchReport::TakeEnded() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Leaves an empty vector behind, so each ended job is handed over once.
    return std::exchange(m_ended, {});
}

Outcome BatchReport::OutcomeOf(size_t job) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_outcomes[job];
}

FailReason BatchReport::ReasonOf(size_t job) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_reasons[job];
}

// The reference is used after the lock is released. That holds while jobs are being added, because
// push_back on a deque does not move its existing elements.
const FileTableItem& BatchReport::Job(size_t job) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return JobLocked(job);
}

long BatchReport::SendJobNotify(int code, const int* value) {
    const int v = value ? *value : 0;
    std::lock_guard<std::mutex> hold(m_lock);
    // Looked up only for codes whose value is a job index and whose case needs the paths; with
    // JN_PROGRESS the value is a percentage and must not be used as an index.
    const FileTableItem* job = code == JN_JOB_STARTED || code == JN_JOB_FAILED ? &JobLocked(v) : nullptr;
    switch (code) {
        case JN_JOB_STARTED:
            m_jobOfThread[std::this_thread::get_id()] = v;
            m_jobStarts[v] = Clock::now();
            if (m_settings.skipDone && IsOutputOf(job->sourceFile, job->encryptedFile, m_settings.keys)) {
                // No line is printed yet. The job's JN_JOB_FAILED finds Skipped here and finishes
                // it as skipped, not failed.
                m_outcomes[v] = Outcome::Skipped;
                return JN_WITHDRAW_JOB;
            }
            m_outcomes[v] = Outcome::Running;
            break;
        case JN_PROGRESS:
            if (const auto held = m_jobOfThread.find(std::this_thread::get_id()); m_live && held != m_jobOfThread.end()) {
                // Carriage return and erase-line redraw the percentage in place, which is why it
                // is shown only when standard error is a terminal.
                std::fprintf(stderr, "\r\033[K%3d%% %s", v, DisplayPath(JobLocked(held->second).sourceFile).c_str());
            }
            break;
        case JN_JOB_DONE: Finish(v, Outcome::Done, FailReason::None); break;
        case JN_JOB_FAILED:
            // A failure counts as skipped in two cases: the job was withdrawn at its start, or the
            // output appeared meanwhile and its record matches this input. The reason is then
            // reset to None.
            if (m_outcomes[v] == Outcome::Skipped ||
                (m_settings.othersOutputIsSkipped && g_lastFailReason == FailReason::OutputExists &&
                 IsOutputOf(job->sourceFile, job->encryptedFile, m_settings.keys))) {
                Finish(v, Outcome::Skipped, FailReason::None);
            } else {
                Finish(v, g_lastFailReason == FailReason::Stopped ? Outcome::Stopped : Outcome::Failed, g_lastFailReason);
            }
            break;
        default: break;
    }
    return 1;
}

// An output is sound without its record, so a file system that keeps no user attributes fails no
// job: it is said once, as no later run can tell such outputs for its own (they are made again,
// under the next free names).
int BatchReport::Record(platform::File& output, const InputVersion& input) {
    int error = WriteSourceRecord(output, InputStateOf(input), m_settings.keys);
    if (error == 0) error = WriteSourceDevice(output, input);
    // This runs without m_lock; the atomic exchange lets just one of several failing threads print
    // the message.
    if (error != 0 && !m_recordFailed.exchange(true)) {
        std::fprintf(stderr, "vorn-cli: no record of the input kept with the outputs (%s): later runs make "
                     "them again, beside these (--no-clobber: fail)\n", platform::ErrorText(error).c_str());
    }
    return 0;
}

void BatchReport::ReportProtectedInputs() {
    for (const auto& input : m_protectedInputs) {
        if (!m_settings.json) {
            m_writer.Emit(std::string(Words(Word::Skipped)) + "\t" + DisplayPath(input) + "\t" + Words(Word::InputProtected));
        } else {
            m_writer.Emit(FileReportLine({input, "", "skipped", "input-protected",
                                          WordText(Language::English, Word::InputProtected), 0, 0.0}));
        }
    }
}

SummaryReport BatchReport::Close() {
    SummaryReport summary;
    std::lock_guard<std::mutex> hold(m_lock);
    // Protected inputs have no job index, so they are added here: 10 jobs and 2 protected inputs
    // give 12 files, with skipped starting at 2.
    summary.files = static_cast<int>(Count() + m_protectedInputs.size());
    summary.skipped = static_cast<int>(m_protectedInputs.size());
    for (size_t i = 0; i < Count(); ++i) {
        // The outcome is left at Waiting, so the job is counted as stopped below and NotStarted
        // still finds it after Close.
        if (m_outcomes[i] == Outcome::Waiting) ReportNotStarted(i);
        switch (m_outcomes[i]) {
            case Outcome::Done: ++summary.done; break;
            case Outcome::Skipped: ++summary.skipped; break;
            case Outcome::Failed: ++summary.failed; break;
            default: ++summary.stopped; break;
        }
    }
    summary.bytes = m_bytes;
    return summary;
}

int BatchReport::NotStarted() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(std::count(m_outcomes.begin(), m_outcomes.end(), Outcome::Waiting));
}

int BatchReport::End(Clock::time_point batchStart) {
    SummaryReport summary = Close();
    summary.seconds = SecondsSince(batchStart);
    summary.run = m_run;
    // Stopped and unstarted files prevent kExitOk just as failed ones do; an empty batch passes,
    // as 0 equals 0.
    summary.exitCode = summary.done + summary.skipped == summary.files && !m_writer.Failed() ? kExitOk : kExitFailed;
    EmitSummary(m_writer, m_settings, summary, NotStarted());
    return summary.exitCode;
}

void EmitSummary(ReportWriter& writer, const ReportSettings& settings, const SummaryReport& summary, int notStarted) {
    if (settings.json) {
        writer.Emit(SummaryReportLine(summary));
        return;
    }
    // The file a stop caught in hand has a "failed" status line, and is counted so.
    const std::string line = SummaryText(settings.language, summary.done, summary.failed + summary.stopped - notStarted,
                                         summary.skipped, notStarted, summary.bytes, summary.seconds);
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Expects m_lock to be held by the caller, as SendJobNotify does; taking it again here would
// deadlock.
void BatchReport::Finish(int job, Outcome outcome, FailReason reason) {
    if (m_live) std::fputs("\r\033[K", stderr);
    m_outcomes[job] = outcome;
    m_reasons[job] = reason;
    if (!m_list) {
        m_ended.push_back(job);  // taken under the lock, so once its line is out
        if (m_endedWaker) m_endedWaker->Wake();
    }
    const FileTableItem& item = JobLocked(job);
    int64_t bytes = 0;
    if (outcome == Outcome::Done) {
        // What was written, read back at once: the content is the output less its trailer.
        if (platform::FileInfo info; platform::InfoOf(item.encryptedFile, info) == 0) {
            // If the output's size cannot be read, bytes stays 0 and the job still counts as done.
            bytes = info.size - static_cast<int64_t>(kTrailerSize);
        }
        m_bytes += bytes;
    }
    // A folder cannot be read as a file; the reason stays input-unreadable, its text says why.
    platform::FileInfo input;
    // The file system is asked only when an input was unreadable, so other results cost no extra
    // lookup.
    const bool folder = outcome == Outcome::Failed && reason == FailReason::InputUnreadable &&
                        platform::InfoOf(item.sourceFile, input) == 0 && input.IsFolder();
    auto failedText = [&](Language language) {
        return folder ? WordText(language, Word::InputIsFolder) : ReasonText(language, reason);
    };
    if (!m_settings.json) {
        // A stopped job reads as failed in the text form; only the JSON form tells the two apart.
        const char* status = Words(outcome == Outcome::Done ? Word::Done
                                   : outcome == Outcome::Skipped ? Word::Skipped : Word::Failed);
        // Null for a finished job, which leaves out the third tab-separated column.
        const char* reasonText = outcome == Outcome::Done ? nullptr
                               : outcome == Outcome::Skipped ? Words(Word::OutputComplete)
                               : failedText(m_settings.language);
        m_writer.Emit(std::string(status) + "\t" + DisplayPath(item.sourceFile) + " -> " + DisplayPath(item.encryptedFile) +
                      (reasonText ? std::string("\t") + reasonText : std::string()));
        return;
    }
    // The three null fields are the status, the reason code and its text. A done job fills in only
    // the status.
    FileReport report{item.sourceFile, item.encryptedFile, nullptr, nullptr, nullptr, bytes, SecondsSince(m_jobStarts[job])};
    switch (outcome) {
        case Outcome::Done: report.status = "done"; break;
        case Outcome::Skipped:
            report.status = "skipped", report.reason = "output-complete";
            report.reasonText = WordText(Language::English, Word::OutputComplete);
            break;
        default:
            report.status = outcome == Outcome::Stopped ? "stopped" : "failed";
            report.reason = FailReasonCode(reason), report.reasonText = failedText(Language::English);
            break;
    }
    m_writer.Emit(FileReportLine(report));
}

// Called from Close with m_lock held. It prints without changing the outcome, and gives 0 seconds
// because the job never got a start time.
void BatchReport::ReportNotStarted(size_t job) {
    const FileTableItem& item = JobLocked(job);
    if (!m_settings.json) {
        m_writer.Emit(Words(Word::Waiting) + std::string("\t") + DisplayPath(item.sourceFile) + " -> " +
                      DisplayPath(item.encryptedFile));
        return;
    }
    m_writer.Emit(FileReportLine({item.sourceFile, item.encryptedFile, "stopped", "not-started",
                                  "not started: the run was stopped", 0, 0.0}));
}

}  // namespace vorn::cli
