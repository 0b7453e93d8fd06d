
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_set>
#include <variant>

#include "cli/batch_report.h"
#include "cli/cli_setup.h"
#include "cli/cli_texts.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/input_list.h"
#include "cli/job_plan.h"
#include "cli/json_report.h"
#include "cli/protected_input.h"
#include "cli/source_record.h"
#include "engine/batch_worker.h"
#include "engine/output_naming.h"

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

CommandSyntax Syntax(ProtectOptions& o) {
    return {"protect", "INPUT...",
            "Protects each INPUT with one template of TABLE: the first row marked as default, or, with none\n"
            "marked, the one whose name sorts first. Outputs are named NAME_H.EXT, beside their inputs or in DIR.",
            {
                {"--provision", "FILE", "the keys and settings file (default: vorn.ini beside the program,\n"
                                        "then /etc/vorn/vorn.ini)", false, nullptr, &o.provision},
                {"--plates", "TABLE", "the template table (the service's HTML list of templates)", true, nullptr, &o.plates},
                {"--plate", "NAME", "protect with the first template named NAME in the table, from the top\n"
                                    "(A-Z compared without case)", false,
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
                {"--jobs", "N", "protect N files at once, 1 to 1024 (default: the cores it may use;\n"
                                "1 keeps the list's order)", false, nullptr, &o.jobsText},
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
    if (!PrepareTemplate(options->provision, options->plates, options->plateName)) return kExitUsage;

    BatchKeys keys = TakeBatchKeys();
    const auto fingerprint = KeyFingerprint(keys.contentKey, keys.maskSource, keys.trailer);
    std::vector<std::string> protectedInputs;
    const std::vector<FileTableItem> jobs =
        PlanJobs(InputsToProtect(options->inputs, options->outputFolder, options->skipDone ? &fingerprint : nullptr,
                                 protectedInputs),
                 options->outputFolder);
    g_jobList.assign(jobs.begin(), jobs.end());
    ReportWriter writer;
    BatchReport report(jobs, std::move(protectedInputs),
                       {options->json, LanguageFromEnvironment(), options->skipDone, fingerprint}, writer);

    g_stopRequested.store(false);
    InstallStopSignals();

    const auto batchStart = Clock::now();
    report.ReportProtectedInputs();
    BatchOptions batch;
    batch.write.existing = options->noClobber ? ExistingOutput::Keep : ExistingOutput::Replace;
    batch.write.durable = !options->noSync;
    batch.groupCommits = batch.write.durable;  // without flushes, grouping only delays the report
    batch.threads = options->jobs ? options->jobs : UsableCores();
    batch.write.recorder = [&report](int outputFd, const InputVersion& input) { return report.Record(outputFd, input); };
    std::thread worker(EncryptThreadProc, &report, std::move(keys), std::move(batch));
    worker.join();
    return report.End(batchStart);
}

}  // namespace vorn::cli
