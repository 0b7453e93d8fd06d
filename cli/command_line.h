// The command line of each vorn-cli subcommand as one table of options, from which both the
// parser and the help are made, so that the two cannot disagree.
#pragma once

#include <string>
#include <vector>

namespace vorn::cli {

// One option. Exactly one slot is set: a switch sets `flag`; an option with a value fills `text`
// (the last one given counts) or adds to `list` (may be given more than once).
struct Option {
    std::string name;      // "--plates", "-0"
    std::string value;     // the value's name in the help ("TABLE"); empty for a switch
    std::string help;      // lines separated by '\n'
    bool required = false;
    bool* flag = nullptr;
    std::string* text = nullptr;
    std::vector<std::string>* list = nullptr;
};

struct CommandSyntax {
    std::string name;      // "protect"
    std::string operands;  // "INPUT..."
    std::string summary;   // what the command does, for the help
    std::vector<Option> options;
    std::string notes;     // after the options in the help; may be empty
};

enum class ParseResult { Run, HelpShown, UsageError };

// Reads `args` by `syntax`: "--name VALUE" and "--name=VALUE", switches, "--" ends the options,
// "-" alone is an operand. -h or --help prints the help on standard output (HelpShown). An
// unknown option, a missing or empty value, a value given to a switch or a missing required option is
// said on standard error with the "Try" line (UsageError).
ParseResult ParseCommandLine(const CommandSyntax& syntax, const std::vector<std::string>& args,
                             std::vector<std::string>& operands);

// "usage: vorn-cli protect [--provision FILE] --plates TABLE ... INPUT...", wrapped.
std::string Synopsis(const CommandSyntax& syntax);

// The synopsis, the summary, every option with its help, then the notes.
std::string HelpText(const CommandSyntax& syntax);

// Says "vorn-cli: <problem>" and "Try 'vorn-cli <command> --help'." (without a command: 'vorn-cli
// --help') on standard error; returns the usage exit code.
int UsageError(const std::string& command, const std::string& problem);

}  // namespace vorn::cli
