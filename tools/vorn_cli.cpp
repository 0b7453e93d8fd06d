// vorn-cli: the main job without a window, on the same worker and notifications as the client.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"

namespace {

// Printed with fputs or as a %s argument, not as a format string, so a percent sign in this text
// would need no escaping.
constexpr const char* kUsage =
    "usage:\n"
    "  vorn-cli protect [--provision FILE] --plates TABLE [--plate NAME] [--out DIR]\n"
    "                   [--inputs-from LIST [-0]] [--skip-done] [--no-clobber]\n"
    "                   [--no-sync] [--json] [--jobs N] INPUT...\n"
    "  vorn-cli inspect FILE...\n"
    "  vorn-cli verify [--provision FILE] --plates TABLE [--source FILE] PROTECTED...\n"
    "protect options:\n"
    "  --inputs-from LIST  also protect the paths in LIST, one per line ('-': standard input);\n"
    "                      relative paths are taken from the current folder, as xargs does\n"
    "  -0                  the paths in LIST are separated by NUL bytes, not newlines\n"
    "  --skip-done         leave out inputs whose output records that it was made from this\n"
    "                      input as it is now, with this template and keys (user.vorn.source)\n"
    "  --no-clobber        never replace a file at an output path, also one another run puts\n"
    "                      there meanwhile: that input fails (output-exists)\n"
    "  --no-sync           do not flush outputs to stable storage (scratch work only: a power\n"
    "                      cut may leave a file reported done empty)\n"
    "  --jobs N            protect N files at once (default: the cores it may use; 1 keeps\n"
    "                      the list's order)\n"
    "  --json              one JSON object per file and a summary object on standard output\n"
    "Inputs that are protected files already are skipped (input-protected), never made again.\n"
    "SIGINT, SIGTERM and SIGHUP stop protect: the file in hand is dropped, exit code 1.\n"
    "See man vorn-cli.\n";

}  // namespace

int main(int argc, char** argv) {
    // This test has to come first: argv[1] and argv + 2 below rely on at least one argument after
    // the program name.
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return vorn::cli::kExitUsage;
    }
    const std::string command = argv[1];
    // With a command and nothing after it, argc is 2, both pointers are equal and args is empty;
    // each command then deals with an empty list itself.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "protect") return vorn::cli::RunProtect(args);
    if (command == "inspect" || command == "verify") {
        // protect says a failed write itself, as it happens; these say it at the end.
        const int code = command == "inspect" ? vorn::cli::RunInspect(args) : vorn::cli::RunVerify(args);
        // Output is buffered, so a full disk or closed pipe may show only at the flush. ferror
        // also catches a write that failed earlier, which a successful last flush would hide.
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
        std::fprintf(stderr, "vorn-cli: write error: %s\n", std::strerror(errno));
        // Lost output turns success into kExitFailed, but a code that already reports another
        // problem is kept.
        return code == vorn::cli::kExitOk ? vorn::cli::kExitFailed : code;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        // Help that was asked for is a result, so it goes to standard output with kExitOk; a
        // missing or unknown command sends the same text to standard error with kExitUsage.
        std::fputs(kUsage, stdout);
        return vorn::cli::kExitOk;
    }
    std::fprintf(stderr, "vorn-cli: unknown command '%s'\n%s", command.c_str(), kUsage);
    return vorn::cli::kExitUsage;
}
