// vorn-cli watch: protects files as they land in folders, with protect's rules (the skip rule of
// the source record, names, reports) applied to each round of files that have settled.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "cli/batch_report.h"
#include "cli/cli_setup.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/folder_watch.h"
#include "cli/json_report.h"
#include "cli/output_owner.h"
#include "cli/protected_input.h"
#include "cli/watch_outputs.h"
#include "engine/fail_reasons.h"
#include "engine/output_naming.h"
#include "platform/error.h"
#include "platform/file_info.h"
#include "platform/folder.h"
#include "platform/folder_events.h"
#include "platform/path_text.h"

namespace vorn::cli {

namespace {

constexpr double kDefaultSettleSeconds = 3;

struct WatchOptions {
    std::string provision;
    std::string plates;
    std::string plateName;
    std::string outputFolder;
    std::vector<std::string> folders;
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
    std::string settleText;
    std::string pollText;
    double settle = kDefaultSettleSeconds;
    double poll = 0;
    bool recursive = false;
    bool json = false;
    bool noClobber = false;
};

// Seconds from `lowest` to a day, or nullopt after the usage error.
std::optional<double> ParseSeconds(const std::string& text, const char* option, double lowest) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(value) || value < lowest || value > 86400) {
        char range[32];
        std::snprintf(range, sizeof range, "%g", lowest);
        UsageError("watch", std::string(option) + " takes seconds from " + range + " to 86400, not '" + text + "'");
        return std::nullopt;
    }
    return value;
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

CommandSyntax Syntax(WatchOptions& o) {
    return {"watch", "FOLDER...",
            "Protects files as they land in each FOLDER, into DIR, until stopped: what is there at start, then\n"
            "each file once it was closed after writing or moved in and stayed unchanged for the settle time,\n"
            "and no process has it open for writing.",
            {
                {"--provision", "FILE", "the keys and settings file (default: vorn.ini beside the program,\n"
                                        "then /etc/vorn/vorn.ini)", false, nullptr, &o.provision},
                {"--plates", "TABLE", "the template table (the service's HTML list of templates)", true, nullptr, &o.plates},
                {"--plate", "NAME", "protect with the first template named NAME in the table, from the top\n"
                                    "(A-Z compared without case)", false,
                 nullptr, &o.plateName},
                {"--out", "DIR", "write the outputs into DIR, which must exist", true, nullptr, &o.outputFolder},
                {"--recursive", "", "also the folders below, new ones from the moment they appear; outputs\n"
                                    "keep the folder structure", false, &o.recursive},
                {"--settle", "SECONDS", "how long a file must stay unchanged before it is taken, 0 to 86400\n"
                                        "(default: 3); where open files cannot be seen (network folders,\n"
                                        "other users' files without CAP_LEASE), the only sign that a copy\n"
                                        "has ended: longer than the longest pause of a copy (30 or more\n"
                                        "over a network)",
                 false, nullptr, &o.settleText},
                {"--poll", "SECONDS", "look at the folders this often, 0.1 to 86400, instead of following\n"
                                      "their events (network folders)", false, nullptr, &o.pollText},
                {"--include", "PATTERN", "take only files whose name matches a PATTERN (shell patterns)", false, nullptr,
                 nullptr, &o.includes},
                {"--exclude", "PATTERN", "never take files whose name matches PATTERN", false, nullptr, nullptr,
                 &o.excludes},
                {"--no-clobber", "", "never replace a file at an output path: that input fails (output-exists)", false,
                 &o.noClobber},
                {"--json", "", "one JSON object per file, and a summary object at the end, on standard output", false,
                 &o.json},
            },
            "Only regular files are taken, opened without following links. Never taken: hidden files,\n"
            "temporary and partial-download names, protected files (skipped). An output made from the input\n"
            "as it is now is skipped, so a restart makes nothing twice. Hard-linked names of one file are one\n"
            "job, made under the first name. A file at an output path is replaced\n"
            "only when it is this input's own earlier output (its record names this very file); any other\n"
            "file stays, also one put there meanwhile, and the output gets \" (2)\", \" (3)\" ... (see \"A file\n"
            "already at an output path\" in man vorn-cli). A folder that cannot be read is said\n"
            "and followed once it can be; a full disk or too many open files is tried again, after 1 s up to\n"
            "5 minutes.\n"
            "SIGINT, SIGTERM and SIGHUP stop watch: the file in hand is dropped. Exit codes: 0 stopped and no\n"
            "file's latest job failed, 1 a watched folder went or a file failed, 2 usage, provisioning,\n"
            "template table or folder error at start. See man vorn-cli.\n"};
}

// The options, or the exit code when there is nothing to run (help shown, usage error).
std::variant<WatchOptions, int> ParseOptions(const std::vector<std::string>& args) {
    WatchOptions options;
    switch (ParseCommandLine(Syntax(options), args, options.folders)) {
        case ParseResult::HelpShown: return kExitOk;
        case ParseResult::UsageError: return kExitUsage;
        case ParseResult::Run: break;
    }
    if (options.folders.empty()) return UsageError("watch", "nothing to watch: no FOLDER");
    if (!options.settleText.empty()) {
        const auto settle = ParseSeconds(options.settleText, "--settle", 0);
        if (!settle) return kExitUsage;
        options.settle = *settle;
    }
    if (!options.pollText.empty()) {
        const auto poll = ParseSeconds(options.pollText, "--poll", 0.1);
        if (!poll) return kExitUsage;
        options.poll = *poll;
    }
    for (auto& folder : options.folders) folder = WithoutTrailingSlashes(folder);
    options.outputFolder = WithoutTrailingSlashes(options.outputFolder);
    return options;
}

std::chrono::milliseconds Milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<int64_t>(std::llround(seconds * 1000)));
}

bool SameFolder(const std::string& a, const std::string& b) {
    platform::FileInfo first, second;
    return platform::InfoOf(a, first) == 0 && platform::InfoOf(b, second) == 0 && first.SameFileAs(second);
}


// The jobs of the running batch, handed to its workers as files settle.
class JobFeed : public JobSource {
public:
    void Push(TakenJob job) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_more.notify_one();
    }
    // No job comes after those pushed; `drop`: not even those (a stop).
    void End(bool drop) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_ending = true, m_dropping = drop;
        }
        m_more.notify_all();
    }
    bool Next(bool wait, TakenJob& job) override {
        std::unique_lock<std::mutex> hold(m_lock);
        if (wait) m_more.wait(hold, [this] { return m_ending || !m_jobs.empty(); });
        if (m_dropping || m_jobs.empty()) return false;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_more;
    std::deque<TakenJob> m_jobs;
    bool m_ending = false;
    bool m_dropping = false;
};

// A batch that stays while files keep settling, so that a burst is not cut into rounds that
// each wait for their slowest file and last flush, and a stream does not start threads per file.
// It ends once idle for kIdleEnd, or after kMostJobs (its report keeps every job).
constexpr auto kIdleEnd = std::chrono::seconds(1);
constexpr size_t kMostJobs = size_t{1} << 16;

class Watcher {
public:
    Watcher(const WatchOptions& options, FolderWatch& watch, std::atomic<bool>& stop, platform::Waker& waker)
        : m_options(options), m_watch(watch), m_stop(stop), m_waker(waker), m_outputs(options.folders, options.outputFolder),
          m_settings{options.json, LanguageFromEnvironment(), true, {}, true} {
        BatchKeys keys = TakeBatchKeys();
        m_settings.keys = KeyFingerprint(keys.contentKey, keys.maskSource, keys.trailer);
    }
    ~Watcher() { EndBatch(); }

    // Hands the files that settled to the running batch, as protect would with --skip-done.
    void Take(const std::vector<SettledFile>& settled) {
        std::vector<std::string> protectedInputs;
        std::vector<std::pair<const SettledFile*, WatchOutputs::Choice>> jobs;
        std::unordered_set<std::string> madeFolders;
        for (const SettledFile* taken : OneNamePerFile(settled)) {
            const SettledFile& file = *taken;
            const std::string outputFolder = m_outputs.FolderFor(file.path, file.root);
            if (IsProtectedFile(file.path)) {
                // Outputs that land in a watched folder are this watcher's (or a peer's) own.
                if (!SameFolder(outputFolder, FolderOf(file.path))) protectedInputs.push_back(file.path);
                m_watch.Finished(file.path, file.root, file.state);
                continue;
            }
            if (madeFolders.insert(outputFolder).second) {
                std::error_code ignored;
                std::filesystem::create_directories(platform::ToPath(outputFolder), ignored);
            }
            jobs.emplace_back(&file, m_outputs.Choose(file.path, file.version, outputFolder));
        }
        if (!protectedInputs.empty()) {
            const std::vector<FileTableItem> none;
            BatchReport report(none, std::move(protectedInputs), m_settings, m_writer);
            report.ReportProtectedInputs();
            Add(report.Close(), 0);
        }
        for (auto& [file, output] : jobs) {
            if (m_batch && m_batch->handed >= kMostJobs) EndBatch();
            if (!m_batch) StartBatch();
            Batch& batch = *m_batch;
            const int index = batch.report.Add({file->path, output.path, kStatusWaiting});
            batch.files.emplace(index, InHand{*file, output.path});
            ++batch.handed;
            // Outputs already there are replaced (as protect does) only when stale; a new output
            // is never put over one that another watcher of this folder made meanwhile.
            const bool replace = output.replaces && !m_options.noClobber;
            batch.feed.Push({{file->path, output.path, kStatusWaiting}, index, file->version,
                             replace ? ExistingOutput::Replace : ExistingOutput::Keep});
        }
    }

    // Deals with the jobs that ended (on this thread: the folder watch is not shared), and ends
    // a batch that has had nothing to do for a while.
    void Tend() {
        if (!m_batch) return;
        for (const int job : m_batch->report.TakeEnded()) Ended(job);
        if (!m_batch->files.empty()) {
            m_batch->idleSince.reset();
        } else if (!m_batch->idleSince) {
            m_batch->idleSince = Clock::now();
        } else if (Clock::now() - *m_batch->idleSince >= kIdleEnd) {
            EndBatch();
        }
    }

    // How long the main loop may wait for events before Tend is due; negative: until woken.
    std::chrono::milliseconds TendDue() const {
        if (!m_batch || !m_batch->idleSince) return std::chrono::milliseconds(-1);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_batch->idleSince + kIdleEnd - Clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }

    // Ends the running batch once the jobs handed to it are done, or at once after a stop (the
    // file in hand is dropped, the others are reported not started).
    void EndBatch() {
        if (!m_batch) return;
        Batch& batch = *m_batch;
        const bool stopping = m_stop.load() || m_writer.Failed() || g_stopRequested.load();
        batch.feed.End(stopping);
        batch.worker.join();
        for (const int job : batch.report.TakeEnded()) Ended(job);
        Add(batch.report.Close(), batch.report.NotStarted());
        while (!batch.files.empty()) Ended(batch.files.begin()->first);
        m_batch.reset();
    }

    // Says that a folder cannot be read, or can again.
    void FolderProblem(const std::string& folder, int error) {
        if (error != 0) {
            std::fprintf(stderr, "vorn-cli: cannot read the folder %s (%s): its files are taken once it can be read\n",
                         DisplayPath(folder).c_str(), platform::ErrorText(error).c_str());
            if (m_options.json) m_writer.Emit(FolderReportLine(folder, "unreadable", "folder-unreadable", platform::ErrorText(error).c_str()));
        } else {
            std::fprintf(stderr, "vorn-cli: the folder %s can be read again\n", DisplayPath(folder).c_str());
            if (m_options.json) m_writer.Emit(FolderReportLine(folder, "readable", nullptr, nullptr));
        }
    }

    // The summary line and the exit code; `fatal` after an error that ended the watch.
    int End(bool fatal) {
        EndBatch();
        m_total.seconds = SecondsSince(m_start);
        m_total.exitCode = !fatal && m_failedNow.empty() && !m_writer.Failed() ? kExitOk : kExitFailed;
        EmitSummary(m_writer, m_settings, m_total, m_notStarted);
        return m_total.exitCode;
    }

    bool WriteFailed() const { return m_writer.Failed(); }

private:
    struct InHand {
        SettledFile file;
        std::string output;
    };
    struct TakenName {
        std::string path;
        size_t root;
    };

    // Hard-linked names of one file are one job, as in protect: of the names settling together
    // the one whose output is there (so a restart keeps the name it had), else the first; a name
    // seen later, while the name taken still names the file, makes no output of its own, but a
    // change through it has the name taken looked at again.
    std::vector<const SettledFile*> OneNamePerFile(const std::vector<SettledFile>& settled) {
        std::vector<const SettledFile*> kept;
        std::unordered_map<std::string, size_t> inRound;  // identity -> index into kept
        for (const auto& file : settled) {
            const std::string id = IdentityOf(file.version);
            if (id.empty()) {
                kept.push_back(&file);
                continue;
            }
            if (const auto named = m_nameOf.find(id);
                named != m_nameOf.end() && named->second.path != file.path && !inRound.count(id) &&
                StillNames(named->second.path, file.version)) {
                AnotherName(file, named->second.path);
                const bool settledNow = std::binary_search(settled.begin(), settled.end(), named->second.path,
                                                           [](const auto& a, const auto& b) { return PathOf(a) < PathOf(b); });
                if (!settledNow && !InHandNow(named->second.path)) m_watch.Retake(named->second.path, named->second.root);
                continue;
            }
            const auto [entry, added] = inRound.try_emplace(id, kept.size());
            if (added) {
                kept.push_back(&file);
                continue;
            }
            const SettledFile*& first = kept[entry->second];
            if (!OutputIsThere(*first) && OutputIsThere(file)) {
                AnotherName(*first, file.path);
                first = &file;
            } else {
                AnotherName(file, first->path);
            }
        }
        for (const auto& [id, index] : inRound) m_nameOf[id] = {kept[index]->path, kept[index]->root};
        if (m_nameOf.size() >= m_pruneAt) {
            // Names gone or given to another file meanwhile.
            for (auto it = m_nameOf.begin(); it != m_nameOf.end();) {
                platform::FileInfo info;
                const bool names = platform::LinkInfoOf(it->second.path, info) == 0 && IdentityOf(InputVersion::Of(info)) == it->first;
                it = names ? std::next(it) : m_nameOf.erase(it);
            }
            m_pruneAt = std::max<size_t>(1024, 2 * m_nameOf.size());
        }
        return kept;
    }

    static const std::string& PathOf(const SettledFile& file) { return file.path; }
    static const std::string& PathOf(const std::string& path) { return path; }
    static std::string IdentityOf(const InputVersion& version) {
        if (version.inode == 0 && version.inodeHigh == 0) return {};  // no file numbers: names only
        return std::to_string(version.device) + ":" + std::to_string(version.inode) + ":" + std::to_string(version.inodeHigh);
    }
    static bool StillNames(const std::string& path, const InputVersion& version) {
        platform::FileInfo info;
        return platform::LinkInfoOf(path, info) == 0 && info.IsRegular() && info.device == version.device &&
               info.inode == version.inode && info.inodeHigh == version.inodeHigh;
    }
    bool OutputIsThere(const SettledFile& file) const {
        return HoldsOwnOutput(MakeOutputPath(file.path, m_outputs.FolderFor(file.path, file.root)), file.version);
    }
    bool InHandNow(const std::string& path) const {
        if (!m_batch) return false;
        return std::any_of(m_batch->files.begin(), m_batch->files.end(),
                           [&path](const auto& job) { return job.second.file.path == path; });
    }
    void AnotherName(const SettledFile& file, const std::string& taken) {
        std::fprintf(stderr, "vorn-cli: %s is another name of %s: one job\n", DisplayPath(file.path).c_str(),
                     DisplayPath(taken).c_str());
        m_watch.Finished(file.path, file.root, file.state);
    }
    struct Batch {
        Batch(const ReportSettings& settings, ReportWriter& writer, platform::Waker& waker)
            : report(settings, writer, &waker) {}
        JobFeed feed;
        BatchReport report;
        std::unordered_map<int, InHand> files;  // by job: handed and not yet dealt with
        size_t handed = 0;
        std::optional<Clock::time_point> idleSince;
        std::thread worker;
    };

    void StartBatch() {
        g_stopRequested.store(false);
        if (m_stop.load() || m_writer.Failed()) g_stopRequested.store(true);
        m_batch = std::make_unique<Batch>(m_settings, m_writer, m_waker);
        BatchOptions batch;
        batch.write.durable = true;
        batch.groupCommits = true;
        batch.threads = UsableCores();
        batch.source = &m_batch->feed;
        batch.write.recorder = [report = &m_batch->report](platform::File& output, const InputVersion& input) {
            return report->Record(output, input);
        };
        batch.write.mayReplace = HoldsOwnOutput;
        m_batch->worker = std::thread(EncryptThreadProc, &m_batch->report, TakeBatchKeys(), std::move(batch));
    }

    // A job has ended (or, at the batch's end, was never started): what becomes of its file.
    void Ended(int job) {
        const auto it = m_batch->files.find(job);
        if (it == m_batch->files.end()) return;
        const SettledFile& file = it->second.file;
        m_outputs.Release(it->second.output);
        switch (m_batch->report.OutcomeOf(static_cast<size_t>(job))) {
            case Outcome::Done:
            case Outcome::Skipped:
                m_failedNow.erase(file.path);
                m_tries.erase(file.path);
                m_watch.Finished(file.path, file.root, file.state);
                break;
            case Outcome::Failed:
                if (const FailReason reason = m_batch->report.ReasonOf(static_cast<size_t>(job));
                    reason == FailReason::InputChanged || (reason == FailReason::OutputExists && !m_options.noClobber)) {
                    // A file put at the output path meanwhile stays; the next choice passes it by.
                    m_watch.Retake(file.path, file.root);
                } else if (MayPass(reason)) {
                    m_failedNow.insert(file.path);
                    RetryLater(file, reason);
                } else {
                    m_failedNow.insert(file.path);
                    m_watch.Finished(file.path, file.root, file.state);
                }
                break;
            default: m_watch.Retake(file.path, file.root); break;  // stopped: taken at the next start
        }
        m_batch->files.erase(it);
    }

    // Causes that leave when space is made or other files close.
    static bool MayPass(FailReason reason) {
        return reason == FailReason::DiskFull || reason == FailReason::TooManyOpenFiles;
    }

    // Taken again after 1 s, then 2, 4 ... up to 5 minutes while it keeps failing.
    void RetryLater(const SettledFile& file, FailReason reason) {
        int& tries = m_tries[file.path];
        const auto delay = std::min<std::chrono::milliseconds>(std::chrono::seconds(int64_t{1} << std::min(tries, 9)),
                                                               std::chrono::minutes(5));
        ++tries;
        std::fprintf(stderr, "vorn-cli: %s failed (%s); trying again in %lld s\n", DisplayPath(file.path).c_str(),
                     FailReasonCode(reason), static_cast<long long>(delay.count() / 1000));
        m_watch.RetryAfter(file.path, file.root, delay);
    }

    void Add(const SummaryReport& batch, int notStarted) {
        m_total.files += batch.files, m_total.done += batch.done, m_total.failed += batch.failed;
        m_total.skipped += batch.skipped, m_total.stopped += batch.stopped, m_total.bytes += batch.bytes;
        m_notStarted += notStarted;
    }

    const WatchOptions& m_options;
    FolderWatch& m_watch;
    std::atomic<bool>& m_stop;
    platform::Waker& m_waker;
    WatchOutputs m_outputs;
    ReportSettings m_settings;
    ReportWriter m_writer;
    SummaryReport m_total;
    int m_notStarted = 0;
    std::unordered_set<std::string> m_failedNow;  // inputs whose latest job failed
    std::unordered_map<std::string, int> m_tries;  // failures in a row of a cause that may pass
    std::unique_ptr<Batch> m_batch;
    std::unordered_map<std::string, TakenName> m_nameOf;  // by file identity: the name it was taken by
    size_t m_pruneAt = 1024;
    Clock::time_point m_start = Clock::now();
};

// What was given is checked before anything is watched: a problem with it is a usage error.
bool Check(const WatchOptions& options) {
    auto folderProblem = [](const std::string& folder) -> std::string {
        platform::FileInfo info;
        if (const int error = platform::InfoOf(folder, info); error != 0) {
            return error == ENOENT ? "does not exist" : platform::ErrorText(error);
        }
        if (!info.IsFolder()) return "is not a folder";
        if (const int error = platform::CheckFolderReadable(folder); error != 0) {
            return "cannot be read: " + platform::ErrorText(error);
        }
        return {};
    };
    for (const auto& folder : options.folders) {
        if (const std::string problem = folderProblem(folder); !problem.empty()) {
            std::fprintf(stderr, "vorn-cli: the watched folder %s %s\n", DisplayPath(folder).c_str(), problem.c_str());
            return false;
        }
    }
    if (const std::string problem = folderProblem(options.outputFolder); !problem.empty()) {
        std::fprintf(stderr, "vorn-cli: the output folder %s %s\n", DisplayPath(options.outputFolder).c_str(), problem.c_str());
        return false;
    }
    std::unordered_set<std::string> names;
    for (const auto& folder : options.folders) {
        if (options.folders.size() > 1 && !names.insert(FileNameOf(folder)).second) {
            std::fprintf(stderr, "vorn-cli: two watched folders are named '%s': their outputs would share a "
                         "folder\n", FileNameOf(folder).c_str());
            return false;
        }
    }
    return true;
}

// The output folder's paths as the watcher spells them below each watched folder it lies in.
std::vector<std::string> OutputFolderBelowRoots(const WatchOptions& options) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code error;
    const fs::path output = fs::weakly_canonical(platform::ToPath(options.outputFolder), error);
    if (error) return paths;
    for (const auto& folder : options.folders) {
        const fs::path root = fs::weakly_canonical(platform::ToPath(folder), error);
        if (error) continue;
        const fs::path relative = output.lexically_relative(root);
        if (relative.empty() || relative == "." || *relative.begin() == "..") continue;
        paths.push_back(folder + "/" + platform::ToText(relative));
    }
    return paths;
}

}  // namespace

std::string WatchSynopsis() {
    WatchOptions unused;
    return Synopsis(Syntax(unused));
}

int RunWatch(const std::vector<std::string>& args) {
    auto parsed = ParseOptions(args);
    if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
    auto* options = &std::get<WatchOptions>(parsed);
    if (!Check(*options)) return kExitUsage;
    if (!PrepareTemplate(options->provision, options->plates, options->plateName)) return kExitUsage;

    WatchSettings settings;
    settings.roots = options->folders;
    settings.recursive = options->recursive;
    settings.settle = Milliseconds(options->settle);
    settings.poll = Milliseconds(options->poll);
    settings.excludedFolder = options->outputFolder;
    settings.excludedPaths = OutputFolderBelowRoots(*options);
    Watcher* problemsTo = nullptr;
    settings.folderProblem = [&problemsTo](const std::string& folder, int error) {
        if (problemsTo) problemsTo->FolderProblem(folder, error);
    };
    if (!options->includes.empty() || !options->excludes.empty()) {
        settings.accept = [includes = options->includes, excludes = options->excludes](const std::string& name) {
            auto matches = [&name](const std::string& pattern) { return platform::MatchesPattern(pattern, name); };
            return (includes.empty() || std::any_of(includes.begin(), includes.end(), matches)) &&
                   std::none_of(excludes.begin(), excludes.end(), matches);
        };
    }

    platform::Waker waker;
    if (waker.Error() != 0) {
        std::fprintf(stderr, "vorn-cli: %s\n", platform::ErrorText(waker.Error()).c_str());
        return kExitFailed;
    }
    std::atomic<bool> stop{false};
    g_stopRequested.store(false);
    InstallStopSignals(&stop, &waker);

    FolderWatch watch(std::move(settings));
    Watcher watcher(*options, watch, stop, waker);
    problemsTo = &watcher;
    bool running = watch.Start();
    if (running) {
        std::fprintf(stderr, "vorn-cli: watching %s -> %s%s\n", DisplayPath(options->folders.front()).c_str(),
                     DisplayPath(options->outputFolder).c_str(), options->folders.size() > 1 ? " (and more folders)" : "");
    }
    // Events are read while the batch works; the batch's workers wake the loop as jobs end.
    while (running && !stop.load() && !watcher.WriteFailed()) {
        watcher.Tend();
        if (const auto settled = watch.TakeSettled(); !settled.empty()) watcher.Take(settled);
        running = watch.Step(&waker, watcher.TendDue());
        waker.Drain();
    }
    const bool fatal = !running;
    if (fatal) std::fprintf(stderr, "vorn-cli: %s\n", watch.Error().c_str());
    const int code = watcher.End(fatal);
    return code;
}

}  // namespace vorn::cli
