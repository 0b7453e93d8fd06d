#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "batch_worker.h"
#include "cli_setup.h"
#include "commands.h"
#include "job_plan.h"

namespace vorn::cli {

namespace {

struct ProtectOptions {
    std::string provision;
    std::string plates;
    std::string plateName;
    std::string outputFolder;
    std::vector<std::string> inputs;
};

std::optional<ProtectOptions> ParseOptions(const std::vector<std::string>& args) {
    ProtectOptions options;
    const bool parsed = ParseArguments(args,
                                       {{"--provision", &options.provision},
                                        {"--plates", &options.plates},
                                        {"--plate", &options.plateName},
                                        {"--out", &options.outputFolder}},
                                       options.inputs, "protect");
    if (!parsed || options.plates.empty() || options.inputs.empty()) return std::nullopt;
    return options;
}

const char* ReasonText(FailReason reason) {
    switch (reason) {
        case FailReason::InputUnreadable: return "input cannot be read";
        case FailReason::InputIsOutput: return "output would overwrite the input";
        case FailReason::ReadError: return "input failed while reading";
        case FailReason::OutputFolderMissing: return "output folder missing";
        case FailReason::OutputNotWritable: return "output cannot be written";
        case FailReason::DiskFull: return "disk full";
        case FailReason::WriteError: return "write error";
        case FailReason::NameTooLong: return "output name too long for its folder: shorten the input's name";
        case FailReason::Stopped: return "stopped on request";
        case FailReason::None: break;
    }
    return "failed";
}

// Prints the worker's notifications; called on the worker's thread, so each call has been
// handled by the time it returns.
class ConsoleProgress : public JobNotifyTarget {
public:
    explicit ConsoleProgress(const std::vector<FileTableItem>& jobs)
        : m_jobs(jobs), m_statuses(jobs.size(), kStatusWaiting), m_live(::isatty(2) == 1) {}

    long SendJobNotify(int code, const int* value) override {
        const int v = value ? *value : 0;
        switch (code) {
            case JN_JOB_STARTED: m_current = v; m_statuses[v] = kStatusRunning; break;
            case JN_PROGRESS:
                if (m_live) std::fprintf(stderr, "\r%3d%% %s", v, DisplayPath(m_jobs[m_current].sourceFile).c_str());
                break;
            case JN_JOB_DONE: Finish(v, kStatusDone, nullptr); break;
            case JN_JOB_FAILED: Finish(v, kStatusFailed, ReasonText(g_lastFailReason)); break;
            default: break;
        }
        return 1;
    }

    const std::vector<std::string>& Statuses() const { return m_statuses; }

private:
    void Finish(int job, const std::string& status, const char* reason) {
        if (m_live) std::fputs("\r\033[K", stderr);
        m_statuses[job] = status;
        std::printf("%s\t%s -> %s%s%s\n", status.c_str(), DisplayPath(m_jobs[job].sourceFile).c_str(),
                    DisplayPath(m_jobs[job].encryptedFile).c_str(), reason ? "\t" : "", reason ? reason : "");
        std::fflush(stdout);
    }

    const std::vector<FileTableItem>& m_jobs;
    std::vector<std::string> m_statuses;
    int m_current = 0;
    bool m_live;
};

extern "C" void RequestStop(int) { g_stopRequested.store(true); }

}  // namespace

int RunProtect(const std::vector<std::string>& args) {
    const auto options = ParseOptions(args);
    if (!options) {
        std::fputs("usage: vorn-cli protect [--provision FILE] --plates TABLE [--plate NAME] "
                    "[--out DIR] INPUT...\n", stderr);
        return kExitUsage;
    }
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

    const std::vector<FileTableItem> jobs = PlanJobs(options->inputs, options->outputFolder);
    g_jobList.assign(jobs.begin(), jobs.end());
    ConsoleProgress console(jobs);

    g_stopRequested.store(false);
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::thread worker(EncryptThreadProc, &console, TakeBatchKeys());
    worker.join();

    bool allDone = true;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (console.Statuses()[i] == kStatusWaiting) {
            std::printf("%s\t%s -> %s\n", kStatusWaiting.c_str(), DisplayPath(jobs[i].sourceFile).c_str(),
                        DisplayPath(jobs[i].encryptedFile).c_str());
        }
        allDone = allDone && console.Statuses()[i] == kStatusDone;
    }
    return allDone ? kExitOk : kExitFailed;
}

}  // namespace vorn::cli
