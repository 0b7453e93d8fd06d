/*
 * Prints the trailer of each named file and sums the results up in one exit code. The command line
 * is parsed first, against the same syntax that gives the synopsis; then the files are inspected
 * in order, and one bad file does not keep the later ones from being shown.
 */
#include <cstdio>
#include <string>

#include "cli/cli_setup.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "engine/trailer_file.h"

namespace vorn::cli {

namespace {

// True only for a trailer that was read and has a valid magic. Failures to open or read go to
// stderr, while a file too short for a trailer is a finding about it and goes to stdout with the
// other results.
bool InspectOne(const std::string& path) {
    const std::string shown = DisplayPath(path);
    const TrailerOfFile read = ReadTrailerOf(path);
    switch (read.status) {
        case TrailerOfFile::Status::CannotOpen:
            std::fprintf(stderr, "vorn-cli: %s: cannot open: %s\n", shown.c_str(), read.problem.c_str());
            return false;
        case TrailerOfFile::Status::TooShort:
            std::printf("%s\n  magic: missing (file of %lld bytes is shorter than a trailer)\n", shown.c_str(),
                        read.fileSize);
            return false;
        case TrailerOfFile::Status::ReadError:
            std::fprintf(stderr, "vorn-cli: %s: cannot read the trailer\n", shown.c_str());
            return false;
        case TrailerOfFile::Status::Read: break;
    }
    const ProtectionTrailer& trailer = read.trailer;
    // An invalid magic does not end the output: the other fields are still printed as read, and
    // only the result turns false.
    const bool valid = trailer.HasValidMagic();
    std::printf("%s\n  magic: %s\n  template value: %d\n  template number: %d\n"
                "  template code: %s\n  content length: %lld\n",
                shown.c_str(), valid ? "LINUXGTK (valid)" : "invalid", trailer.templateValue,
                trailer.templateNumber, PrintableCode(trailer.templateCode).c_str(), read.ContentLength());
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
    // InspectOne stands left of && so that it runs for every file. With a bad second file of
    // three, allValid goes true, false, false, yet the third is still printed; the other way round
    // it would be skipped.
    for (const auto& path : files) allValid = InspectOne(path) && allValid;
    return allValid ? kExitOk : kExitFailed;
}

}  // namespace vorn::cli
