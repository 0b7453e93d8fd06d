#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_set>
#include <variant>

#include "batch_worker.h"
#include "cli_setup.h"
#include "cli_texts.h"
#include "command_line.h"
#include "commands.h"
#include "input_list.h"
#include "job_plan.h"
#include "json_report.h"
#include "output_naming.h"
#include "protected_input.h"
#include "source_record.h"

namespace vorn::cli {

namespace {

struct ProtectOptions {
    std::string provision;
    std::string plates;
    std::string plateName;
    std::string outputFolder;
    std::vector<std::string> inputs;
    std::vector<std::string> inputLists;
    bool nulSeparated = false;
    bool json = false;
    bool skipDone = false;
    bool noClobber = false;
    bool noSync = false;
    std::string jobsText;
    unsigned jobs = 0;  // 0: as many as the cores this process may use
};

// The cores this process may run on (taskset, cgroups' cpusets), at least 1.
unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

CommandSyntax Syntax(ProtectOptions& o) {
    return {"protect", "INPUT...",
            "Protects each INPUT with one template of TABLE: the last one marked as default, or the one whose\n"
            "name sorts first. Outputs are named NAME_H.EXT, beside their inputs or in DIR.",
            {
                {"--provision", "FILE", "the keys and settings file (default: vorn.ini beside the program,\n"
                                        "then /etc/vorn/vorn.ini)", false, nullptr, &o.provision},
                {"--plates", "TABLE", "the template table (the service's HTML list of templates)", true, nullptr, &o.plates},
                {"--plate", "NAME", "protect with the last template named NAME (A-Z compared without case)", false,
                 nullptr, &o.plateName},
                {"--out", "DIR", "write the outputs into DIR, which must exist", false, nullptr, &o.outputFolder},
                {"--inputs-from", "LIST", "also protect the paths in LIST, one per line ('-': standard input);\n"
                                          "relative paths are taken from the current folder, as xargs does", false,
                 nullptr, nullptr, &o.inputLists},
                {"-0", "", "the paths in LIST are separated by NUL bytes, not newlines", false, &o.nulSeparated},
                {"--skip-done", "", "leave out inputs whose output records that it was made from this\n"
                                    "input as it is now, with this template and keys (user.vorn.source)", false,
                 &o.skipDone},
                {"--no-clobber", "", "never replace a file at an output path, also one another run puts\n"
                                     "there meanwhile: that input fails (output-exists)", false, &o.noClobber},
                {"--no-sync", "", "do not flush outputs to stable storage (scratch work only: a power\n"
                                  "cut may leave a file reported done empty)", false, &o.noSync},
                {"--json", "", "one JSON object per file and a summary object on standard output", false, &o.json},
                {"--jobs", "N", "protect N files at once (default: the cores it may use; 1 keeps the\n"
                                "list's order)", false, nullptr, &o.jobsText},
            },
            "Inputs that are protected files already are skipped (input-protected), never made again.\n"
            "SIGINT, SIGTERM and SIGHUP stop protect: the file in hand is dropped, exit code 1.\n"
            "Exit codes: 0 every file done or skipped, 1 a file failed or the run was stopped, 2 usage,\n"
            "provisioning or template table error (nothing written). See man vorn-cli.\n"};
}

// The options, or the exit code when there is nothing to run (help shown, usage error).
std::variant<ProtectOptions, int> ParseOptions(const std::vector<std::string>& args) {
    ProtectOptions options;
    switch (ParseCommandLine(Syntax(options), args, options.inputs)) {
        case ParseResult::HelpShown: return kExitOk;
        case ParseResult::UsageError: return kExitUsage;
        case ParseResult::Run: break;
    }
    if (options.inputs.empty() && options.inputLists.empty()) {
        return UsageError("protect", "nothing to protect: no INPUT and no --inputs-from LIST");
    }
    if (options.nulSeparated && options.inputLists.empty()) {
        return UsageError("protect", "-0 applies to --inputs-from only");
    }
    if (!options.jobsText.empty()) {
        char* end = nullptr;
        errno = 0;
        const unsigned long count = std::strtoul(options.jobsText.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || options.jobsText.front() == '-' || count < 1 || count > 1024) {
            return UsageError("protect", "--jobs takes a number from 1 to 1024, not '" + options.jobsText + "'");
        }
        options.jobs = static_cast<unsigned>(count);
    }
    return options;
}

// Adds the paths of every --inputs-from list after those of the command line.
bool ReadInputLists(ProtectOptions& options) {
    ListBudget budget;
    for (const auto& list : options.inputLists) {
        std::string problem;
        if (!ReadInputList(list, options.nulSeparated, budget, options.inputs, problem)) {
            std::fprintf(stderr, "vorn-cli: %s\n", problem.c_str());
            return false;
        }
    }
    return true;
}

// The inputs that become jobs, in order; protected files go to `protectedInputs` (each once) and
// take no part in output naming, the writer's temporary files are left out altogether. With
// --skip-done (`skipKeys`), an input that its plain output records as its source, unchanged since,
// was no protected file when that output was made and is none now: its trailer is not read, so a
// resumed run reads nothing of its inputs.
std::vector<std::string> InputsToProtect(const std::vector<std::string>& inputs, const std::string& outputFolder,
                                         const std::array<uint8_t, 32>* skipKeys,
                                         std::vector<std::string>& protectedInputs) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const auto& input : inputs) {
        if (IsTemporaryFileName(input)) continue;
        if ((skipKeys && IsOutputOf(input, MakeOutputPath(input, outputFolder), *skipKeys)) || !IsProtectedFile(input)) {
            kept.push_back(input);
        } else if (seen.insert(input).second) {
            protectedInputs.push_back(input);
        }
    }
    return kept;
}

// The fixed reason codes of --json, for scripts to match on.
const char* ReasonCode(FailReason reason) {
    switch (reason) {
        case FailReason::InputUnreadable: return "input-unreadable";
        case FailReason::InputIsOutput: return "input-is-output";
        case FailReason::ReadError: return "read-error";
        case FailReason::InputChanged: return "input-changed";
        case FailReason::OutputFolderMissing: return "output-folder-missing";
        case FailReason::OutputNotWritable: return "output-not-writable";
        case FailReason::DiskFull: return "disk-full";
        case FailReason::WriteError: return "write-error";
        case FailReason::NameTooLong: return "name-too-long";
        case FailReason::OutputExists: return "output-exists";
        case FailReason::Stopped: return "stopped";
        case FailReason::None: break;
    }
    return "failed";
}

enum class Outcome { Waiting, Running, Done, Failed, Skipped, Stopped };

struct ReportSettings {
    bool json = false;
    Language language = Language::Chinese;  // of the status lines and the summary line
    bool skipDone = false;
    std::array<uint8_t, 32> keys{};  // the batch's key fingerprint, for the records and --skip-done
};

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return std::round(elapsed.count() * 1e6) / 1e6;
}

// Reports each file as the worker finishes it, as a status line or a JSON object; called on the
// worker's thread, so each call has been handled by the time it returns. With --skip-done a
// finished output is found right before its job and the job withdrawn, so the check sees what
// earlier jobs and other runs have written by then. A report that cannot be written (a full
// disk, a closed pipe) is said once on standard error and stops the run: nobody would learn
// what became of the later files.
class BatchReport : public JobNotifyTarget {
public:
    BatchReport(const std::vector<FileTableItem>& jobs, std::vector<std::string> protectedInputs,
                ReportSettings settings)
        : m_jobs(jobs), m_protectedInputs(std::move(protectedInputs)), m_settings(std::move(settings)),
          m_outcomes(jobs.size(), Outcome::Waiting), m_jobStarts(jobs.size()), m_live(::isatty(2) == 1) {}

    long SendJobNotify(int code, const int* value) override {
        const int v = value ? *value : 0;
        switch (code) {
            case JN_JOB_STARTED:
                m_current = v;
                m_jobStarts[v] = Clock::now();
                if (m_settings.skipDone &&
                    IsOutputOf(m_jobs[v].sourceFile, m_jobs[v].encryptedFile, m_settings.keys)) {
                    m_outcomes[v] = Outcome::Skipped;
                    return JN_WITHDRAW_JOB;
                }
                m_outcomes[v] = Outcome::Running;
                break;
            case JN_PROGRESS:
                if (m_live) std::fprintf(stderr, "\r%3d%% %s", v, DisplayPath(m_jobs[m_current].sourceFile).c_str());
                break;
            case JN_JOB_DONE: Finish(v, Outcome::Done, FailReason::None); break;
            case JN_JOB_FAILED:
                if (m_outcomes[v] == Outcome::Skipped) {
                    Finish(v, Outcome::Skipped, FailReason::None);
                } else {
                    Finish(v, g_lastFailReason == FailReason::Stopped ? Outcome::Stopped : Outcome::Failed,
                           g_lastFailReason);
                }
                break;
            default: break;
        }
        return 1;
    }

    // The record of where an output came from, written onto its complete temporary file. An output
    // is sound without it, so a file system that keeps no user attributes fails no job: it is
    // said once, as such outputs are made again by every later --skip-done run.
    int Record(int outputFd, const InputVersion& input) {
        const int error = WriteSourceRecord(outputFd, InputStateOf(input), m_settings.keys);
        if (error != 0 && !m_recordFailed.exchange(true)) {
            std::fprintf(stderr, "vorn-cli: no record of the input kept with the outputs (%s): --skip-done "
                         "will make them again\n", std::strerror(error));
        }
        return 0;
    }

    // Reports the inputs that are protected files already, before any job.
    void ReportProtectedInputs() {
        for (const auto& input : m_protectedInputs) {
            if (!m_settings.json) {
                Emit(std::string(Words(Word::Skipped)) + "\t" + DisplayPath(input) + "\t" +
                     Words(Word::InputProtected));
            } else {
                Emit(FileReportLine({input, "", "skipped", "input-protected",
                                     WordText(Language::English, Word::InputProtected), 0, 0.0}));
            }
        }
    }

    // Reports the jobs a stop left unstarted, then, with --json, the summary. The exit code.
    int End(Clock::time_point batchStart) {
        SummaryReport summary;
        summary.files = static_cast<int>(m_jobs.size() + m_protectedInputs.size());
        summary.skipped = static_cast<int>(m_protectedInputs.size());
        for (size_t i = 0; i < m_jobs.size(); ++i) {
            if (m_outcomes[i] == Outcome::Waiting) ReportNotStarted(i);
            switch (m_outcomes[i]) {
                case Outcome::Done: ++summary.done; break;
                case Outcome::Skipped: ++summary.skipped; break;
                case Outcome::Failed: ++summary.failed; break;
                default: ++summary.stopped; break;
            }
        }
        summary.bytes = m_bytes;
        summary.seconds = SecondsSince(batchStart);
        summary.exitCode = summary.done + summary.skipped == summary.files && !m_writeFailed ? kExitOk : kExitFailed;
        if (m_settings.json) {
            Emit(SummaryReportLine(summary));
        } else {
            // The file a stop caught in hand has a "failed" status line, and is counted so.
            const int notStarted = static_cast<int>(std::count(m_outcomes.begin(), m_outcomes.end(), Outcome::Waiting));
            const std::string line = SummaryText(m_settings.language, summary.done, summary.failed + summary.stopped - notStarted,
                                                 summary.skipped, notStarted, summary.bytes, summary.seconds);
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        return summary.exitCode;
    }

private:
    void Finish(int job, Outcome outcome, FailReason reason) {
        if (m_live) std::fputs("\r\033[K", stderr);
        m_outcomes[job] = outcome;
        const FileTableItem& item = m_jobs[job];
        int64_t bytes = 0;
        if (outcome == Outcome::Done) {
            // What was written, read back at once: the content is the output less its trailer.
            struct stat info {};
            if (::stat(item.encryptedFile.c_str(), &info) == 0) bytes = info.st_size - static_cast<off_t>(kTrailerSize);
            m_bytes += bytes;
        }
        if (!m_settings.json) {
            const char* status = Words(outcome == Outcome::Done ? Word::Done
                                       : outcome == Outcome::Skipped ? Word::Skipped : Word::Failed);
            const char* reasonText = outcome == Outcome::Done ? nullptr
                                   : outcome == Outcome::Skipped ? Words(Word::OutputComplete)
                                   : ReasonText(m_settings.language, reason);
            Emit(std::string(status) + "\t" + DisplayPath(item.sourceFile) + " -> " + DisplayPath(item.encryptedFile) +
                 (reasonText ? std::string("\t") + reasonText : std::string()));
            return;
        }
        FileReport report{item.sourceFile, item.encryptedFile, nullptr, nullptr, nullptr, bytes,
                          SecondsSince(m_jobStarts[job])};
        switch (outcome) {
            case Outcome::Done: report.status = "done"; break;
            case Outcome::Skipped:
                report.status = "skipped", report.reason = "output-complete";
                report.reasonText = WordText(Language::English, Word::OutputComplete);
                break;
            default:
                report.status = outcome == Outcome::Stopped ? "stopped" : "failed";
                report.reason = ReasonCode(reason), report.reasonText = ReasonText(Language::English, reason);
                break;
        }
        Emit(FileReportLine(report));
    }

    void ReportNotStarted(size_t job) {
        const FileTableItem& item = m_jobs[job];
        if (!m_settings.json) {
            Emit(Words(Word::Waiting) + std::string("\t") + DisplayPath(item.sourceFile) + " -> " + DisplayPath(item.encryptedFile));
            return;
        }
        Emit(FileReportLine({item.sourceFile, item.encryptedFile, "stopped", "not-started",
                             "not started: the run was stopped", 0, 0.0}));
    }

    void Emit(const std::string& line) {
        if (m_writeFailed) return;
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
        const int error = errno;
        m_writeFailed = true;
        g_stopRequested.store(true);
        std::fprintf(stderr, "vorn-cli: write error: %s\n", std::strerror(error));
    }

    const char* Words(Word word) const { return WordText(m_settings.language, word); }

    const std::vector<FileTableItem>& m_jobs;
    std::vector<std::string> m_protectedInputs;
    ReportSettings m_settings;
    std::vector<Outcome> m_outcomes;
    int m_current = 0;
    std::vector<Clock::time_point> m_jobStarts;  // a job's done may come after later jobs start
    int64_t m_bytes = 0;
    bool m_live;
    bool m_writeFailed = false;
    std::atomic<bool> m_recordFailed{false};
};

extern "C" void RequestStop(int) { g_stopRequested.store(true); }

}  // namespace

std::string ProtectSynopsis() {
    ProtectOptions unused;
    return Synopsis(Syntax(unused));
}

int RunProtect(const std::vector<std::string>& args) {
    auto parsed = ParseOptions(args);
    if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
    auto* options = &std::get<ProtectOptions>(parsed);
    if (!ReadInputLists(*options)) return kExitUsage;
    if (!LoadAndInstallProvisioning(options->provision)) return kExitUsage;
    const auto plates = ReadPlateTableFile(options->plates);
    if (!plates) return kExitUsage;
    const AuthorityPlate* plate = options->plateName.empty()
        ? DefaultPlate(*plates)
        : LastPlateNamed(*plates, LowercaseAscii(options->plateName));
    if (!plate) {
        std::fprintf(stderr, "vorn-cli: no template named '%s' in %s\n",
                     options->plateName.c_str(), options->plates.c_str());
        return kExitUsage;
    }
    PrepareTemplateKeys(*plate);

    BatchKeys keys = TakeBatchKeys();
    const auto fingerprint = KeyFingerprint(keys.contentKey, keys.maskSource, keys.trailer);
    std::vector<std::string> protectedInputs;
    const std::vector<FileTableItem> jobs =
        PlanJobs(InputsToProtect(options->inputs, options->outputFolder, options->skipDone ? &fingerprint : nullptr,
                                 protectedInputs),
                 options->outputFolder);
    g_jobList.assign(jobs.begin(), jobs.end());
    BatchReport report(jobs, std::move(protectedInputs),
                       {options->json, LanguageFromEnvironment(), options->skipDone, fingerprint});

    // A scheduler's TERM and a closed terminal's HUP stop the run as Ctrl-C does.
    g_stopRequested.store(false);
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);

    const auto batchStart = Clock::now();
    report.ReportProtectedInputs();
    BatchOptions batch;
    batch.write.existing = options->noClobber ? ExistingOutput::Keep : ExistingOutput::Replace;
    batch.write.durable = !options->noSync;
    batch.groupCommits = true;
    batch.threads = options->jobs ? options->jobs : UsableCores();
    batch.write.recorder = [&report](int outputFd, const InputVersion& input) { return report.Record(outputFd, input); };
    std::thread worker(EncryptThreadProc, &report, std::move(keys), std::move(batch));
    worker.join();
    return report.End(batchStart);
}

}  // namespace vorn::cli
