// vorn-cli: the main job without a window, on the same worker and notifications as the client.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "platform/console.h"

namespace {

// The usage lines of every subcommand, each from the table its parser reads, as one block.
std::string Usage() {
    std::string text;
    // The first synopsis keeps its opening six characters. Each later one has them replaced by six
    // spaces, so the command lines stay in one column.
    for (const auto& synopsis : {vorn::cli::ProtectSynopsis(), vorn::cli::WatchSynopsis(), vorn::cli::InspectSynopsis(), vorn::cli::VerifySynopsis(),
                                  vorn::cli::SummarySynopsis()}) {
        // substr throws std::out_of_range on a synopsis shorter than six characters, so each must
        // start with a prefix of that width.
        text += text.empty() ? synopsis : "      " + synopsis.substr(6);
    }
    return text + "       vorn-cli --help | --version\n";
}

// Kept by hand: a new subcommand needs a line here, a synopsis in Usage, a branch in main and a
// place in the "no command given" message.
constexpr const char* kCommands =
    "Protects media files with a permission template, as the desktop client does, and reads protected\n"
    "files back.\n"
    "\n"
    "commands:\n"
    "  protect   protect media files with a template of the table\n"
    "  watch     protect files as they land in folders, until stopped\n"
    "  inspect   print the trailer of protected files\n"
    "  verify    decrypt protected files and compare them with their source or print their SHA-256\n"
    "  summary   sum up the --json results of many protect runs over one list\n"
    "\n"
    "'vorn-cli COMMAND --help' lists the options of a command. See man vorn-cli.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace vorn::cli;
    vorn::platform::PrepareConsole();
    const std::vector<std::string> arguments = vorn::platform::Utf8Arguments(argc, argv);
    if (arguments.size() < 2) return UsageError("", "no command given: protect, watch, inspect, verify or summary");
    const std::string command = arguments[1];
    // The size check above keeps begin() + 2 in range; with a command alone it equals end() and
    // args is empty.
    const std::vector<std::string> args(arguments.begin() + 2, arguments.end());
    if (command == "protect") return RunProtect(args);
    // Watcher::End already turns a failed report write into kExitFailed, so the code passes
    // through unchanged.
    if (command == "watch") return RunWatch(args);
    if (command == "inspect" || command == "verify" || command == "summary") {
        // protect says a failed write itself, as it happens; these say it at the end.
        const int code = command == "inspect" ? RunInspect(args) : command == "verify" ? RunVerify(args) : RunSummary(args);
        // stdout is buffered, so a full disk may show only at the flush; ferror also catches a
        // write that failed earlier.
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
        std::fprintf(stderr, "vorn-cli: write error: %s\n", std::strerror(errno));
        // Only success is overridden: kExitOk becomes kExitFailed, while kExitUsage stays as it
        // is.
        return code == kExitOk ? kExitFailed : code;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs((Usage() + kCommands).c_str(), stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::puts("vorn-cli " VORN_VERSION);
        return kExitOk;
    }
    // Tested after the known options, or --help and --version would end here. An empty argument
    // reads as '\0' and falls through to the unknown command.
    if (command[0] == '-') return UsageError("", "unknown option '" + command + "'");
    return UsageError("", "unknown command '" + command + "'");
}
