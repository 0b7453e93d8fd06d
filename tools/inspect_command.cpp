/*
 * Prints the trailer of each named file and sums the results up in the exit code. RunInspect
 * parses the arguments and hands the files one by one to InspectOne, which reads the end of the
 * file and returns whether its magic is valid. Findings go to standard output, failures to open or
 * read to standard error.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli_setup.h"
#include "command_line.h"
#include "commands.h"
#include "protected_file.h"
#include "regular_file.h"

namespace vorn::cli {

namespace {

bool InspectOne(const std::string& path) {
    const std::string shown = DisplayPath(path);
    std::string problem;
    const int fd = OpenRegularFile(path, problem);
    if (fd < 0) {
        std::fprintf(stderr, "vorn-cli: %s: cannot open: %s\n", shown.c_str(), problem.c_str());
        return false;
    }
    struct stat info {};
    std::array<uint8_t, 64> bytes{};
    const bool sized = ::fstat(fd, &info) == 0;
    const long long size = sized ? static_cast<long long>(info.st_size) : 0;
    const auto trailerSize = static_cast<long long>(kTrailerSize);
    // The size test keeps the offset from going negative; a short read counts as a failure.
    const bool read = sized && size >= trailerSize &&
                      ::pread(fd, bytes.data(), bytes.size(), size - trailerSize) == trailerSize;
    ::close(fd);
    // Too short a file is a finding about it, not a read error, so it is printed on standard
    // output. Testing sized keeps a failed fstat, where size is 0, out of this branch.
    if (sized && size < trailerSize) {
        std::printf("%s\n  magic: missing (file of %lld bytes is shorter than a trailer)\n", shown.c_str(), size);
        return false;
    }
    if (!read) {
        std::fprintf(stderr, "vorn-cli: %s: cannot read the trailer\n", shown.c_str());
        return false;
    }
    const auto trailer = ProtectionTrailer::Parse(bytes);
    const bool valid = trailer.HasValidMagic();
    // The fields are printed even when the magic is invalid; only the return value tells the two
    // apart.
    std::printf("%s\n  magic: %s\n  template value: %d\n  template number: %d\n"
                "  template code: %s\n  content length: %lld\n",
                shown.c_str(), valid ? "LINUXGTK (valid)" : "invalid", trailer.templateValue,
                trailer.templateNumber, PrintableCode(trailer.templateCode).c_str(), size - trailerSize);
    return valid;
}

CommandSyntax Syntax() {
    return {"inspect", "FILE...",
            "Prints the trailer of each FILE: magic, template value, number and code, and the content length.\n"
            "Needs neither keys nor a template table.",
            {},
            "Exit codes: 0 every FILE ends in a valid trailer, 1 one does not or cannot be read, 2 usage.\n"
            "See man vorn-cli.\n"};
}

}  // namespace

std::string InspectSynopsis() { return Synopsis(Syntax()); }

int RunInspect(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    switch (ParseCommandLine(Syntax(), args, files)) {
        case ParseResult::HelpShown: return kExitOk;
        case ParseResult::UsageError: return kExitUsage;
        case ParseResult::Run: break;
    }
    if (files.empty()) return UsageError("inspect", "nothing to inspect: no FILE");
    bool allValid = true;
    // InspectOne stands left of && so that it runs for every file, also after one has failed.
    for (const auto& path : files) allValid = InspectOne(path) && allValid;
    return allValid ? kExitOk : kExitFailed;
}

}  // namespace vorn::cli
