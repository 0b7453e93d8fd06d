// summary: one account of many `protect --json` runs over one library (the tasks of a job array,
// the workers of a parallel run, a run and its resumption). Each input counts once, by its last
// line: later files and later lines tell what became of it. A run that ended before its summary
// object, or a shard that never ran, leaves inputs that no line may name: the account is then
// not complete, and given the list it names them.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_setup.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/input_list.h"
#include "cli/result_account.h"
#include "engine/hex_text.h"
#include "platform/file_info.h"
#include "platform/path_text.h"

namespace vorn::cli {

namespace {

using Json = nlohmann::json;

// Builds one account from many result streams and reports it in one of three forms. ParseOptions
// yields either the options or an exit code; RunSummary then reads the lists, feeds each RESULTS
// stream in the order given into a single ResultAccount, and lets FindGaps look for what that
// account leaves open. Only after all reading is done are the counts and the exit code worked out,
// so text, --json and --unfinished rest on the same figures. The order of RESULTS matters, because
// a later line for an input takes the place of an earlier one.
struct SummaryOptions {
    std::vector<std::string> results;
    std::vector<std::string> lists;
    bool json = false;
    bool unfinished = false;
    bool nulSeparated = false;
};

// The table holds the addresses of fields of `o`, so parsing writes straight into the caller's
// object. `o` must therefore outlive the returned syntax and must not be moved or copied while
// parsing goes on.
CommandSyntax Syntax(SummaryOptions& o) {
    return {"summary", "RESULTS...",
            "Sums up the --json lines of protect runs over one list (RESULTS: their files, '-' for standard\n"
            "input), oldest first: each input counts once, as its last line says. Prints the counts first,\n"
            "then every run that ended early (no summary object), shard that never ran, input that failed\n"
            "or was stopped and, with --list, input that no line names. Complete only when the runs that\n"
            "finished take every list they name whole (with --list: every input of LIST done or skipped).",
            {
                {"--list", "LIST", "the list the runs were given (as protect read it, -0 alike): name\n"
                                   "every input of it that no line names; may be given more than once", false,
                 nullptr, nullptr, &o.lists},
                {"--json", "", "a summary object, then the header of each run that ended early and the\n"
                               "last line of each such input as it was read", false, &o.json},
                {"--unfinished", "", "print only the paths of the inputs that failed or were stopped (with\n"
                                     "--list, and those no line names), one per line, for protect\n"
                                     "--inputs-from", false, &o.unfinished},
                {"-0", "", "the paths in LIST are separated by NUL bytes, and --unfinished ends each\n"
                           "path with a NUL byte, not a newline", false, &o.nulSeparated},
            },
            "Exit codes: 0 every input of the runs' lists done or skipped, 1 an input failed, was stopped\n"
            "or is in no finished run, a run ended early, a shard never ran, no run at all, or a line of\n"
            "RESULTS was no result, 2 usage or a RESULTS file or LIST cannot be read. See man vorn-cli.\n"};
}

// The int alternative means there is nothing to run and carries the exit code, which is kExitOk
// after help and kExitUsage after a mistake. The caller has to test for it before it takes the
// options.
std::variant<SummaryOptions, int> ParseOptions(const std::vector<std::string>& args) {
    SummaryOptions options;
    switch (ParseCommandLine(Syntax(options), args, options.results)) {
        case ParseResult::HelpShown: return kExitOk;
        case ParseResult::UsageError: return kExitUsage;
        case ParseResult::Run: break;
    }
    if (options.results.empty()) return UsageError("summary", "nothing to sum up: no RESULTS file");
    // `summary -0 RESULTS` alone is refused because nothing would be split or ended by NUL; with
    // --list or --unfinished beside it, the same flag passes.
    if (options.nulSeparated && !options.unfinished && options.lists.empty()) {
        return UsageError("summary", "-0 applies to --unfinished and --list only");
    }
    // Both forms write to standard output. Without this check RunSummary would print the
    // --unfinished paths and silently drop --json, as it tests that flag first.
    if (options.json && options.unfinished) return UsageError("summary", "--json and --unfinished exclude each other");
    const auto isStandardInput = [](const std::string& name) { return name == "-"; };
    // Standard input can be read through only once, and RunSummary reads the lists before the
    // results, so a shared '-' would leave no result lines.
    if (std::any_of(options.lists.begin(), options.lists.end(), isStandardInput) &&
        std::any_of(options.results.begin(), options.results.end(), isStandardInput)) {
        return UsageError("summary", "LIST and RESULTS cannot both be standard input");
    }
    return options;
}

// Tests for the two good states and not for the bad ones, so a status with any other word makes
// the run fail and is not passed over.
bool Unfinished(const LastLine& line) {
    return line.status != "done" && line.status != "skipped";
}

// Shard indexes count from 0 inside the program and from 1 in text: index 0 of 8 reads "1/8", the
// form --shard takes.
std::string ShardText(Shard shard) {
    return std::to_string(shard.index + 1) + "/" + std::to_string(shard.count);
}

// A list's fingerprint as people read it: enough digits to tell lists apart.
std::string ListName(const std::string& fingerprint) {
    // For display only. A fingerprint shorter than 12 characters comes back whole, since substr
    // cuts the count to what is there.
    return fingerprint.substr(0, 12);
}

// An input no line names, as protect would name it: with "input_hex" when the name is no UTF-8.
std::string UnreportedLine(const std::string& path) {
    using Ordered = nlohmann::ordered_json;
    // The ordered type keeps keys as they are inserted, so "input" comes first and "input_hex",
    // where present, stands right after it.
    Ordered object = {{"input", path}};
    // The dump serves only as a test for UTF-8: by default nlohmann throws a type_error on an
    // invalid sequence. The text it makes is thrown away.
    try {
        (void)object.dump();
    } catch (const Ordered::type_error&) {
        object["input_hex"] = ToHexText({reinterpret_cast<const uint8_t*>(path.data()), path.size()});
    }
    object["output"] = nullptr;
    object["status"] = "unreported";
    object["reason"] = "not-reported";
    object["reason_text"] = "no line of RESULTS names it";
    // "input" still holds the raw bytes, so a strict dump would throw here again. With `replace`
    // an invalid byte becomes U+FFFD, and only "input_hex" keeps the exact name. The indent of -1
    // keeps the object on one line.
    return object.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

}  // namespace

std::string SummarySynopsis() {
    SummaryOptions unused;
    return Synopsis(Syntax(unused));
}

int RunSummary(const std::vector<std::string>& args) {
    const auto parsed = ParseOptions(args);
    if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
    const auto& options = std::get<SummaryOptions>(parsed);
    // Stays empty without --list, which differs from a list that was given but holds no paths: the
    // first makes "unreported" null, the second 0.
    std::optional<GivenList> list;
    if (!options.lists.empty()) {
        list.emplace();
        // One budget and one path vector serve all lists, so whatever limit the budget sets covers
        // their sum and not each list by itself.
        ListBudget budget;
        for (const auto& name : options.lists) {
            std::string problem;
            if (!ReadInputList(name, options.nulSeparated, budget, list->paths, problem)) {
                std::fprintf(stderr, "vorn-cli: %s\n", problem.c_str());
                return kExitUsage;
            }
        }
        // Taken over the paths of all lists together, so it has to wait until the last one has
        // been read.
        list->fingerprint = ListFingerprint(list->paths);
    }
    ResultAccount account;
    std::vector<platform::FileInfo> read;
    for (const auto& name : options.results) {
        // A file named twice (a glob overlapping a name) is read at its first place only: read
        // again, its lines would count twice and be the last lines once more.
        platform::FileInfo info;
        // Only regular files are compared. A name that cannot be examined goes on to the open
        // below, which reports it, and a pipe is read each time it is named. Comparing files and
        // not names also catches "a.jsonl" given again as "./a.jsonl".
        if (name != "-" && platform::InfoOf(name, info) == 0 && info.IsRegular()) {
            if (std::any_of(read.begin(), read.end(), [&info](const auto& seen) { return seen.SameFileAs(info); })) {
                std::fprintf(stderr, "vorn-cli: %s is given twice: read once, at its first place\n", DisplayPath(name).c_str());
                continue;
            }
            read.push_back(info);
        }
        std::ifstream file;
        if (name != "-") file.open(platform::ToPath(name));
        // For '-' the ifstream stays closed and std::cin is read instead. One unreadable file ends
        // the command, because leaving it out could let an older line pass for an input's last
        // one.
        if ((name != "-" && !file.is_open()) || !ReadResults(name == "-" ? std::cin : file, name, account)) {
            std::fprintf(stderr, "vorn-cli: cannot read %s\n", DisplayPath(name).c_str());
            return kExitUsage;
        }
    }
    // Needs the complete account: a run or shard that looks missing after one file may be found in
    // the next.
    const AccountGaps gaps = FindGaps(account, list ? &*list : nullptr);

    std::map<std::string, int> counts;
    // Holds pointers to the names and not copies, so `account` must not change until the output is
    // written.
    std::vector<const std::string*> unfinished;
    for (const std::string* name : account.order) {
        const LastLine& last = account.last.at(*name);
        // Each input adds one to exactly one status, so the counts over all statuses add up to
        // `files`. Reading a status nobody had, as the output does below, yields 0.
        ++counts[last.status];
        if (Unfinished(last)) unfinished.push_back(name);
    }
    const int runs = static_cast<int>(account.runs.size()) + account.unnamedRuns;
    // Given the list, every input of it is accounted for by a finished run or by its own line;
    // without it, only finished runs vouch for the inputs no line names.
    const bool whole = list ? gaps.unreported.empty()
                            : runs > 0 && gaps.endedEarly.empty() && gaps.missingShards.empty() && gaps.inNoFinishedRun == 0;
    // The conditional binds more loosely than ||, so any one of the three causes fails the run.
    // Without a list, three inputs all done and no bad line still give kExitFailed when one shard
    // is missing, as `whole` is then false.
    const int exitCode = !unfinished.empty() || account.badLines > 0 || !whole ? kExitFailed : kExitOk;
    const int files = static_cast<int>(account.order.size());

    if (options.unfinished) {
        std::vector<const std::string*> paths = unfinished;
        for (const auto& path : gaps.unreported) paths.push_back(&path);
        // All paths are checked before the first is written, so a refusal leaves standard output
        // empty and a following protect run is not handed half a list.
        for (const std::string* path : paths) {
            if (!options.nulSeparated && path->find('\n') != std::string::npos) {
                std::fprintf(stderr, "vorn-cli: %s holds a newline: list it with -0\n", DisplayPath(*path).c_str());
                return kExitUsage;
            }
        }
        for (const std::string* path : paths) {
            // Writes the raw bytes by length and not DisplayPath, since protect must find the file
            // under exactly this name.
            std::fwrite(path->data(), 1, path->size(), stdout);
            std::fputc(options.nulSeparated ? '\0' : '\n', stdout);
        }
    } else if (options.json) {
        // "unreported" is null without a list, as the number is then unknown and 0 would claim
        // that nothing is missing.
        const nlohmann::ordered_json summary = {{"summary", true},
                                                {"runs", runs},
                                                {"lists", gaps.lists},
                                                {"ended_early", gaps.endedEarly.size()},
                                                {"missing_shards", gaps.missingShards.size()},
                                                {"files", files},
                                                {"done", counts["done"]},
                                                {"skipped", counts["skipped"]},
                                                {"failed", counts["failed"]},
                                                {"stopped", counts["stopped"]},
                                                {"in_no_finished_run", gaps.inNoFinishedRun},
                                                {"unreported", list ? Json(gaps.unreported.size()) : Json(nullptr)},
                                                {"bytes", account.bytes},
                                                {"bad_lines", account.badLines},
                                                {"exit_code", exitCode}};
        std::printf("%s\n", summary.dump().c_str());
        for (const RunSeen* run : gaps.endedEarly) std::printf("%s\n", run->text.c_str());
        // Prints the line as it was read and does not rebuild it, so fields this command knows
        // nothing of survive.
        for (const std::string* name : unfinished) std::printf("%s\n", account.last.at(*name).text.c_str());
        for (const auto& path : gaps.unreported) std::printf("%s\n", UnreportedLine(path).c_str());
    } else {
        // The counts are printed even when 0, while the clauses added below appear only when they
        // apply: "2 runs, 5 files: 4 done, 0 skipped, 1 failed, 0 stopped; 4096 bytes protected; 1
        // runs ended early".
        std::string line = std::to_string(runs) + " runs, " + std::to_string(files) + " files: " +
                           std::to_string(counts["done"]) + " done, " + std::to_string(counts["skipped"]) +
                           " skipped, " + std::to_string(counts["failed"]) + " failed, " +
                           std::to_string(counts["stopped"]) + " stopped; " + std::to_string(account.bytes) +
                           " bytes protected";
        if (!gaps.endedEarly.empty()) line += "; " + std::to_string(gaps.endedEarly.size()) + " runs ended early";
        if (!gaps.missingShards.empty()) line += "; " + std::to_string(gaps.missingShards.size()) + " shards never ran";
        if (list && !gaps.unreported.empty()) line += "; " + std::to_string(gaps.unreported.size()) + " unreported";
        if (!list && gaps.inNoFinishedRun > 0) {
            line += "; " + std::to_string(gaps.inNoFinishedRun) + " inputs in no finished run";
        }
        if (runs == 0) line += "; no run";
        // Shards of different lists never add up: say why none of them is whole.
        if (!whole && gaps.lists > 1) line += "; runs of " + std::to_string(gaps.lists) + " different lists";
        std::printf("%s\n", line.c_str());
        for (const RunSeen* run : gaps.endedEarly) {
            std::printf("ended early %s: shard %s of list %s (run %s): no summary object\n", run->where.c_str(),
                        ShardText(run->header.shard).c_str(), ListName(run->header.list).c_str(),
                        run->header.run.c_str());
        }
        for (const auto& missing : gaps.missingShards) {
            std::printf("never ran: shard %s of list %s\n", ShardText(missing.shard).c_str(),
                        ListName(missing.list).c_str());
        }
        for (const std::string* name : unfinished) {
            const LastLine& last = account.last.at(*name);
            // LastLine keeps the status but the reason is taken from the text, which is parsed
            // again. Nothing catches a parse error here, so `text` must be valid JSON.
            const Json object = Json::parse(last.text);
            const auto reason = object.find("reason");
            // get<std::string>() throws on null or a number, so a reason that is absent or no
            // string is left out together with its ": ".
            const bool hasReason = reason != object.end() && reason->is_string();
            std::printf("%s %s%s%s\n", last.status.c_str(), DisplayPath(*name).c_str(), hasReason ? ": " : "",
                        hasReason ? reason->get<std::string>().c_str() : "");
        }
        for (const auto& path : gaps.unreported) std::printf("unreported %s\n", DisplayPath(path).c_str());
    }
    // Goes to standard error in all three forms, so that the JSON lines or the path list on
    // standard output stay readable by a program.
    if (!list && gaps.inNoFinishedRun > 0) {
        std::fprintf(stderr, "vorn-cli: %llu inputs are in no finished run; summary --list LIST names those that no "
                     "line names\n", static_cast<unsigned long long>(gaps.inNoFinishedRun));
    }
    if (runs == 0) std::fprintf(stderr, "vorn-cli: no run in RESULTS: nothing is known to be done\n");
    return exitCode;
}

}  // namespace vorn::cli
