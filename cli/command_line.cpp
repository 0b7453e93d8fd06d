/*
 * Reads a subcommand's arguments by its table of options and makes the usage and help texts from
 * the same table. ParseCommandLine writes through the pointers in each Option, so the variables
 * behind them must live as long as the table is used, and they may be partly filled when parsing
 * ends early. Problems are printed by UsageError; the parser itself returns only the kind of
 * result.
 */
#include "cli/command_line.h"

#include <cstdio>

#include "cli/commands.h"

namespace vorn::cli {

namespace {

constexpr size_t kLineWidth = 100;
constexpr size_t kHelpColumn = 22;

const Option* Find(const CommandSyntax& syntax, const std::string& name) {
    for (const auto& option : syntax.options) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

std::string SynopsisItem(const Option& option) {
    const std::string item = option.value.empty() ? option.name : option.name + " " + option.value;
    return option.required ? item : "[" + item + "]";
}

// Judged by the slot and not by a record of what was given, so a required option whose variable
// was filled before parsing counts as set.
bool IsSet(const Option& option) {
    if (option.text) return !option.text->empty();
    if (option.list) return !option.list->empty();
    return option.flag && *option.flag;
}

}  // namespace

int UsageError(const std::string& command, const std::string& problem) {
    std::fprintf(stderr, "vorn-cli: %s\nTry 'vorn-cli %s--help'.\n", problem.c_str(),
                 command.empty() ? "" : (command + " ").c_str());
    return kExitUsage;
}

ParseResult ParseCommandLine(const CommandSyntax& syntax, const std::vector<std::string>& args,
                             std::vector<std::string>& operands) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            operands.insert(operands.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        // Operands may stand between options. An empty argument and "-" are operands too, and the
        // size test keeps arg[0] from being read in an empty one.
        if (arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        // Answered at once, before required options are checked, so that "protect --help" works
        // without them.
        if (arg == "-h" || arg == "--help") {
            std::fputs(HelpText(syntax).c_str(), stdout);
            return ParseResult::HelpShown;
        }
        // Only long options split at '=', and at the first one: "--out=a=b" is "--out" with the
        // value "a=b", while "-0=x" is looked up whole.
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const Option* option = Find(syntax, name);
        if (!option) {
            UsageError(syntax.name, "unknown option '" + name + "'");
            return ParseResult::UsageError;
        }
        if (option->value.empty()) {
            if (equals != std::string::npos) {
                UsageError(syntax.name, "option '" + name + "' takes no value");
                return ParseResult::UsageError;
            }
            *option->flag = true;
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so a value may begin with '-'.
            // Moving i on keeps it from being read again as an option or operand.
            value = args[++i];
        } else {
            UsageError(syntax.name, "missing value: option '" + name + "' needs " + option->value);
            return ParseResult::UsageError;
        }
        // An unset variable in a script gives an empty value: never read as "not given".
        if (value.empty()) {
            UsageError(syntax.name, "empty value: option '" + name + "' needs " + option->value);
            return ParseResult::UsageError;
        }
        if (option->list) option->list->push_back(std::move(value));
        else *option->text = std::move(value);
    }
    // Checked after the loop, since a required option may come anywhere. The message quotes only
    // the first line of its help.
    for (const auto& option : syntax.options) {
        if (option.required && !IsSet(option)) {
            UsageError(syntax.name, syntax.name + " needs " + option.name + " " + option.value + ": " +
                                        option.help.substr(0, option.help.find('\n')));
            return ParseResult::UsageError;
        }
    }
    return ParseResult::Run;
}

std::string Synopsis(const CommandSyntax& syntax) {
    const std::string start = "usage: vorn-cli " + syntax.name;
    std::string text = start, line = start;
    std::vector<std::string> items;
    for (const auto& option : syntax.options) items.push_back(SynopsisItem(option));
    items.push_back(syntax.operands);
    for (const auto& item : items) {
        // The 1 is the space before the item: at 90 characters an item of 9 still fits, one of 10
        // wraps. An item too long for any line gets one of its own and is not cut.
        if (line.size() + 1 + item.size() > kLineWidth) {
            text += "\n" + std::string(start.size(), ' ');
            line = std::string(start.size(), ' ');
        }
        text += " " + item;
        line += " " + item;
    }
    return text + "\n";
}

std::string HelpText(const CommandSyntax& syntax) {
    std::string text = Synopsis(syntax) + syntax.summary + "\n\noptions:\n";
    auto addRow = [&text](const std::string& left, const std::string& help) {
        std::string row = "  " + left;
        // The help starts in column 22 with at least two spaces before it. "--provision FILE"
        // makes a row of 18 and gets 4 spaces; a left part over 18 characters puts its help on the
        // next line. The test also keeps the subtraction from going below zero.
        row += row.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - row.size(), ' ') : "\n" + std::string(kHelpColumn, ' ');
        for (const char ch : help) {
            row += ch;
            if (ch == '\n') row += std::string(kHelpColumn, ' ');
        }
        text += row + "\n";
    };
    for (const auto& option : syntax.options) {
        addRow(option.value.empty() ? option.name : option.name + " " + option.value, option.help);
    }
    addRow("-h, --help", "show this help and exit");
    if (!syntax.notes.empty()) text += "\n" + syntax.notes;
    return text;
}

}  // namespace vorn::cli
