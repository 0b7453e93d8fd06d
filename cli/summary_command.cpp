// summary: one account of many `protect --json` runs over one library (the tasks of a job array,
// the workers of a parallel run, a run and its resumption). Each input counts once, by its last
// line: later files and later lines tell what became of it.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <unordered_map>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_setup.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "engine/hex_text.h"
#include "platform/path_text.h"

namespace vorn::cli {

namespace {

using Json = nlohmann::json;

struct SummaryOptions {
    std::vector<std::string> results;
    bool json = false;
    bool unfinished = false;
    bool nulSeparated = false;
};

CommandSyntax Syntax(SummaryOptions& o) {
    return {"summary", "RESULTS...",
            "Sums up the --json lines of protect runs over one list (RESULTS: their files, '-' for standard\n"
            "input), oldest first: each input counts once, as its last line says, then every input that\n"
            "failed or was stopped is listed.",
            {
                {"--json", "", "the last line of each such input as it was read, then a summary object", false,
                 &o.json},
                {"--unfinished", "", "print only the paths of the inputs that failed or were stopped, one per\n"
                                     "line, for protect --inputs-from", false, &o.unfinished},
                {"-0", "", "with --unfinished, end each path with a NUL byte, not a newline", false,
                 &o.nulSeparated},
            },
            "Exit codes: 0 every input done or skipped, 1 an input failed or was stopped, or a line of\n"
            "RESULTS was no result, 2 usage or a RESULTS file cannot be read. See man vorn-cli.\n"};
}

std::variant<SummaryOptions, int> ParseOptions(const std::vector<std::string>& args) {
    SummaryOptions options;
    switch (ParseCommandLine(Syntax(options), args, options.results)) {
        case ParseResult::HelpShown: return kExitOk;
        case ParseResult::UsageError: return kExitUsage;
        case ParseResult::Run: break;
    }
    if (options.results.empty()) return UsageError("summary", "nothing to sum up: no RESULTS file");
    if (options.nulSeparated && !options.unfinished) return UsageError("summary", "-0 applies to --unfinished only");
    if (options.json && options.unfinished) return UsageError("summary", "--json and --unfinished exclude each other");
    return options;
}

// An input's last line, kept as text: a parsed object costs several times the line's size, and a
// library's results may hold a million inputs.
struct LastLine {
    std::string text;
    std::string status;
};

struct Account {
    std::unordered_map<std::string, LastLine> last;  // input's exact bytes -> its last line
    std::vector<const std::string*> order;           // inputs in the order first seen (keys of `last`)
    long long bytes = 0;                // protected by all the runs together
    int runs = 0;                       // summary lines read
    int badLines = 0;
};

// The input's name as bytes: "input_hex" when the name is no UTF-8, else "input".
std::optional<std::string> InputBytes(const Json& line) {
    if (const auto hex = line.find("input_hex"); hex != line.end() && hex->is_string()) {
        const auto bytes = ParseHexText(hex->get<std::string>());
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }
    const auto input = line.find("input");
    if (input == line.end() || !input->is_string()) return std::nullopt;
    return input->get<std::string>();
}

bool Read(std::istream& stream, const std::string& name, Account& account) {
    int number = 0;
    for (std::string text; std::getline(stream, text);) {
        ++number;
        if (text.empty()) continue;
        Json line = Json::parse(text, nullptr, false);
        if (line.is_object() && line.value("summary", false)) {
            ++account.runs;
            continue;
        }
        const auto input = line.is_object() ? InputBytes(line) : std::nullopt;
        if (!input || !line.contains("status") || !line["status"].is_string()) {
            std::fprintf(stderr, "vorn-cli: %s:%d: not a result line of protect --json\n", DisplayPath(name).c_str(),
                         number);
            ++account.badLines;
            continue;
        }
        if (const auto bytes = line.find("bytes"); bytes != line.end() && bytes->is_number_integer()) {
            account.bytes += bytes->get<long long>();
        }
        auto [entry, added] = account.last.try_emplace(*input);
        if (added) account.order.push_back(&entry->first);
        entry->second = {std::move(text), line["status"].get<std::string>()};
    }
    return !stream.bad();
}

bool Unfinished(const LastLine& line) {
    return line.status != "done" && line.status != "skipped";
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
    Account account;
    for (const auto& name : options.results) {
        std::ifstream file;
        if (name != "-") file.open(platform::ToPath(name));
        if ((name != "-" && !file.is_open()) || !Read(name == "-" ? std::cin : file, name, account)) {
            std::fprintf(stderr, "vorn-cli: cannot read %s\n", DisplayPath(name).c_str());
            return kExitUsage;
        }
    }
    std::map<std::string, int> counts;
    int unfinished = 0;
    for (const std::string* name : account.order) {
        const std::string& input = *name;
        const LastLine& last = account.last.at(input);
        ++counts[last.status];
        if (!Unfinished(last)) continue;
        ++unfinished;
        if (options.unfinished) {
            if (!options.nulSeparated && input.find('\n') != std::string::npos) {
                std::fprintf(stderr, "vorn-cli: %s holds a newline: list it with -0\n", DisplayPath(input).c_str());
                return kExitUsage;
            }
            std::fwrite(input.data(), 1, input.size(), stdout);
            std::fputc(options.nulSeparated ? '\0' : '\n', stdout);
        } else if (options.json) {
            std::printf("%s\n", last.text.c_str());
        } else {
            const Json line = Json::parse(last.text);
            const auto reason = line.find("reason");
            std::printf("%s %s%s%s\n", last.status.c_str(), DisplayPath(input).c_str(),
                        reason != line.end() && reason->is_string() ? ": " : "",
                        reason != line.end() && reason->is_string() ? reason->get<std::string>().c_str() : "");
        }
    }
    const int exitCode = unfinished > 0 || account.badLines > 0 ? kExitFailed : kExitOk;
    const int files = static_cast<int>(account.order.size());
    if (options.json) {
        const Json summary = {{"summary", true}, {"runs", account.runs}, {"files", files},
                              {"done", counts["done"]}, {"skipped", counts["skipped"]}, {"failed", counts["failed"]},
                              {"stopped", counts["stopped"]}, {"bytes", account.bytes},
                              {"bad_lines", account.badLines}, {"exit_code", exitCode}};
        std::printf("%s\n", summary.dump().c_str());
    } else if (!options.unfinished) {
        std::printf("%d runs, %d files: %d done, %d skipped, %d failed, %d stopped; %lld bytes protected\n",
                    account.runs, files, counts["done"], counts["skipped"], counts["failed"], counts["stopped"],
                    account.bytes);
    }
    return exitCode;
}

}  // namespace vorn::cli
