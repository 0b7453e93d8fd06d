
/*
 * Runs the protect command from its arguments to its exit code. RunProtect parses the options,
 * checks the output folder, reads the input lists and prepares the template, leaving early when
 * one of these fails. PlanShardJobs then names the outputs, while InputParts decides which inputs
 * take part and remembers each answer for the report of protected inputs. A worker thread finally
 * gets the keys and the batch settings, reports through a BatchReport that lives in RunProtect,
 * and is joined before End gives the exit code.
 */
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_set>
#include <string_view>
#include <variant>

#include "cli/batch_report.h"
#include "cli/cli_setup.h"
#include "cli/cli_texts.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/input_list.h"
#include "cli/job_plan.h"
#include "cli/json_report.h"
#include "cli/output_owner.h"
#include "cli/protected_input.h"
#include "cli/run_header.h"
#include "cli/shard.h"
#include "cli/source_record.h"
#include "engine/batch_worker.h"
#include "engine/output_naming.h"

namespace vorn::cli {

namespace {

// Syntax hands out pointers to these fields, so the defaults here hold for options that are not
// given. jobsText and shardText are raw text, which ParseOptions checks and converts to jobs and
// shard.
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
    // 0 when --jobs is not given; RunProtect then takes UsableCores().
    unsigned jobs = 0;
    std::string shardText;
    Shard shard;  // 0: as many as the cores this process may use
};

// The returned syntax holds pointers into `o`, which must therefore outlive every use of it.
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
                {"--out", "DIR", "write the outputs into DIR, which must exist (else exit code 2)", false, nullptr,
                 &o.outputFolder},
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
                {"--json", "", "a header object naming the run, its list and shard, one JSON object\n"
                                 "per file and a summary object on standard output", false, &o.json},
                {"--shard", "I/N", "protect only shard I of N of the inputs: the places I, I+N, I+2N ... of\n"
                                   "the list, each named as in one run of the whole list; 'slurm': this\n"
                                   "task of a Slurm job array; 'indexed/N': JOB_COMPLETION_INDEX+1 of N", false,
                 nullptr, &o.shardText},
                {"--jobs", "N", "protect N files at once, 1 to 1024 (default: the cores it may use;\n"
                                "1 keeps the list's order)", false, nullptr, &o.jobsText},
            },
            "Inputs that are protected files already are skipped (input-protected), never made again.\n"
            "A file at an output path is replaced only when it is this input's own earlier output (its\n"
            "record names this very file); any other file stays, and the output takes the next free\n"
            "name (\" (2)\", \" (3)\" ...). See \"A file already at an output path\" in man vorn-cli.\n"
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
    // This only sees whether a list was named. The lists are read later, by ReadInputLists, so one
    // that turns out to be empty is not noticed here.
    if (options.inputs.empty() && options.inputLists.empty()) {
        return UsageError("protect", "nothing to protect: no INPUT and no --inputs-from LIST");
    }
    if (options.nulSeparated && options.inputLists.empty()) {
        return UsageError("protect", "-0 applies to --inputs-from only");
    }
    if (!options.jobsText.empty()) {
        char* end = nullptr;
        // strtoul sets errno on overflow but does not clear it on success, so a value left from an
        // earlier call would refuse a good number.
        errno = 0;
        const unsigned long count = std::strtoul(options.jobsText.c_str(), &end, 10);
        // Parsing stops at the first character that is no digit: '12x' leaves *end at 'x' and is
        // refused. strtoul also accepts a minus sign and wraps the value, so with a 64-bit
        // unsigned long '-18446744073709551615' would come out as 1; hence the look at the first
        // character.
        if (errno != 0 || *end != '\0' || options.jobsText.front() == '-' || count < 1 || count > 1024) {
            return UsageError("protect", "--jobs takes a number from 1 to 1024, not '" + options.jobsText + "'");
        }
        options.jobs = static_cast<unsigned>(count);
    }
    if (!options.shardText.empty()) {
        std::string problem;
        const auto shard = ParseShard(options.shardText, problem);
        if (!shard) return UsageError("protect", problem);
        options.shard = *shard;
    }
    return options;
}

// Adds the paths of every --inputs-from list after those of the command line.
bool ReadInputLists(ProtectOptions& options) {
    // One budget is passed through all the lists, instead of a fresh one for each.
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

// Whether each input takes part in the batch, asked once per place: protected files go to the
// report (each once, at the first place of its path) and take no part in output naming, the
// writer's temporary files are left out altogether. With --skip-done (`skipKeys`), an input that
// its plain output records as its source, unchanged since, was no protected file when that output
// was made and is none now: its trailer is not read, so a resumed run reads nothing of its inputs.
class InputParts {
public:
    // Keeps references to the inputs and the folder and the pointer to the keys, so all three must
    // outlive this object. The input list must be complete by now: m_known gets its one entry per
    // input here and is indexed by place without a check.
    InputParts(const std::vector<std::string>& inputs, const std::string& outputFolder,
               const std::array<uint8_t, 32>* skipKeys)
        : m_inputs(inputs), m_outputFolder(outputFolder), m_skipKeys(skipKeys), m_known(inputs.size(), kUnknown) {}

    bool TakesPart(size_t place) {
        if (m_known[place] == kUnknown) {
            const auto& input = m_inputs[place];
            // With `skipKeys` the output is looked for only under its name without a number. When
            // that file does not record this input, for example because the earlier output was
            // numbered " (2)", IsProtectedFile decides.
            m_known[place] = !IsTemporaryFileName(input) &&
                             ((m_skipKeys && IsOutputOf(input, MakeOutputPath(input, m_outputFolder), *m_skipKeys)) ||
                              !IsProtectedFile(input));
        }
        return m_known[place] == 1;
    }

    // The protected files at `shard`'s places, in order.
    std::vector<std::string> ProtectedInputs(Shard shard) const {
        std::vector<std::string> found;
        // Views into m_inputs, compared as text: two spellings of one path count as two paths
        // here.
        std::unordered_set<std::string_view> earlier;
        // Places below `scanned` are in `earlier`. The set is filled only when a protected file
        // turns up, so a shard without one adds nothing to it.
        size_t scanned = 0;
        for (size_t i = shard.index; i < m_inputs.size(); i += shard.count) {
            // A place TakesPart was not asked about is still kUnknown and is passed over, so
            // planning must come first. Temporary files are noted as 0 too, and the name test
            // keeps them out of the report.
            if (m_known[i] != 0 || IsTemporaryFileName(m_inputs[i])) continue;
            while (scanned < i) earlier.insert(m_inputs[scanned++]);
            // For example, take shard index 1 of count 4 with protected files at places 5 and 9.
            // At 5 the set receives places 0 to 4, then 5; at 9 it receives 6 to 8, then 9. If
            // place 2 holds the same path as 9, this insert fails and the file is left to the
            // shard of place 2.
            if (earlier.insert(m_inputs[i]).second) found.push_back(m_inputs[i]);
            // The insert above has dealt with place i itself, so the next fill starts at i + 1.
            ++scanned;
        }
        return found;
    }

private:
    // The type is signed char because plain char may be unsigned, and could not hold -1 then.
    static constexpr signed char kUnknown = -1;
    const std::vector<std::string>& m_inputs;
    const std::string& m_outputFolder;
    const std::array<uint8_t, 32>* m_skipKeys;
    // By place: kUnknown until asked, then 1 for an input that takes part and 0 for one that does
    // not.
    std::vector<signed char> m_known;
};

}  // namespace

std::string ProtectSynopsis() {
    // Nothing is parsed here; Syntax just needs fields to point to.
    ProtectOptions unused;
    return Synopsis(Syntax(unused));
}

int RunProtect(const std::vector<std::string>& args) {
    auto parsed = ParseOptions(args);
    if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
    auto* options = &std::get<ProtectOptions>(parsed);
    if (!options->outputFolder.empty() && !CheckOutputFolder(options->outputFolder)) return kExitUsage;
    if (!ReadInputLists(*options)) return kExitUsage;
    if (!PrepareTemplate(options->provision, options->plates, options->plateName)) return kExitUsage;

    BatchKeys keys = TakeBatchKeys();
    // Computed before `keys` is moved into the worker thread. InputParts keeps a pointer to it, so
    // it has to stay a named local.
    const auto fingerprint = KeyFingerprint(keys.contentKey, keys.maskSource, keys.trailer);
    InputParts parts(options->inputs, options->outputFolder, options->skipDone ? &fingerprint : nullptr);
    // Under --no-clobber a file at an output path fails its job; else it is passed by unless it is
    // the input's own earlier output, and checked again as it is replaced.
    const std::vector<FileTableItem> jobs =
        PlanShardJobs(options->inputs, options->outputFolder, options->shard,
                      [&parts](size_t place) { return parts.TakesPart(place); }, kWindowsNames,
                      options->noClobber ? ExistingFiles::Replaced : ExistingFiles::PassedBy);
    std::vector<std::string> protectedInputs = parts.ProtectedInputs(options->shard);
    // The same jobs in the same order go to g_jobList and to the report.
    g_jobList.assign(jobs.begin(), jobs.end());
    ReportWriter writer;
    BatchReport report(jobs, std::move(protectedInputs),
                       {options->json, LanguageFromEnvironment(), options->skipDone, fingerprint}, writer);

    // Cleared before the handlers are installed: the other way round, a stop requested in between
    // would be wiped out.
    g_stopRequested.store(false);
    InstallStopSignals();
    if (options->json) {
        // Before any work, so that a run killed in its first file still shows.
        const RunHeader header{NewRunId(), ListFingerprint(options->inputs), options->inputs.size(), options->shard};
        writer.Emit(RunHeaderLine(header));
        // Gives the report the same run name as the header line, so that a reader can match the
        // two.
        report.NameRun(header.run);
    }

    // Taken after planning, so a time measured from here leaves out reading the lists, preparing
    // the template and naming the outputs.
    const auto batchStart = Clock::now();
    report.ReportProtectedInputs();
    BatchOptions batch;
    batch.write.existing = options->noClobber ? ExistingOutput::Keep : ExistingOutput::Replace;
    // The plan looked at the output paths earlier, and a file there may have changed since, so the
    // same ownership rule is handed to the writer as well. --no-clobber replaces nothing and needs
    // no such test.
    if (!options->noClobber) batch.write.mayReplace = HoldsOwnOutput;
    batch.write.durable = !options->noSync;
    batch.groupCommits = batch.write.durable;  // without flushes, grouping only delays the report
    batch.threads = options->jobs ? options->jobs : UsableCores();
    batch.write.recorder = [&report](platform::File& output, const InputVersion& input) { return report.Record(output, input); };
    // The thread and the recorder use `report` by address, and `report` was built on `writer`;
    // both locals must live until the join. `keys` and `batch` are moved and must not be used
    // after this line.
    std::thread worker(EncryptThreadProc, &report, std::move(keys), std::move(batch));
    // Joining first means that the worker is finished with the report when End closes it and works
    // out the exit code.
    worker.join();
    return report.End(batchStart);
}

}  // namespace vorn::cli
