// vorn-cli: the main job without a window, on the same worker and notifications as the client.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  vorn-cli protect [--provision FILE] --plates TABLE [--plate NAME] [--out DIR] INPUT...\n"
    "  vorn-cli inspect FILE...\n"
    "  vorn-cli verify [--provision FILE] --plates TABLE [--source FILE] PROTECTED...\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return vorn::cli::kExitUsage;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "protect") return vorn::cli::RunProtect(args);
    if (command == "inspect") return vorn::cli::RunInspect(args);
    if (command == "verify") return vorn::cli::RunVerify(args);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return vorn::cli::kExitOk;
    }
    std::fprintf(stderr, "vorn-cli: unknown command '%s'\n%s", command.c_str(), kUsage);
    return vorn::cli::kExitUsage;
}
