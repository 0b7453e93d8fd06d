// verify: reads a protected file back with the engine's reader (engine/protected_check.h) and
// compares its content with the source or, without one, summarises it by its SHA-256.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_setup.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/shard.h"
#include "engine/hex_text.h"
#include "engine/protected_check.h"
#include "platform/file_info.h"
#include "platform/sha256.h"

namespace vorn::cli {

namespace {

// Checks protected files one by one and prints a verdict line for each. RunVerify first settles
// what all files share (the source, the provisioning, the template table), and a problem there
// ends the command before any file is opened. VerifyOne then opens a file, finds its template and
// passes the decrypted content either to CompareWithSource or to DigestContent. Each path ends in
// an Outcome, whose text follows OK or FAILED. One failed file does not stop the rest; it only
// decides the exit code.
struct VerifyOptions {
    std::string provision;
    std::string plates;
    std::string source;
    std::vector<std::string> files;
    std::string shardText;
    Shard shard;
};

// Entries point at fields of `o`, which must stay in place during the parse. --shard lands in
// `shardText` as plain text, and ParseOptions turns it into `shard` afterwards.
CommandSyntax Syntax(VerifyOptions& o) {
    return {"verify", "PROTECTED...",
            "Checks each PROTECTED file: its trailer must name a template of TABLE, whose keys then decrypt the\n"
            "content; that content must equal the --source FILE, or else its SHA-256 is printed.",
            {
                {"--provision", "FILE", "the keys and settings file (default: vorn.ini beside the program,\n"
                                        "then /etc/vorn/vorn.ini)", false, nullptr, &o.provision},
                {"--plates", "TABLE", "the template table (the service's HTML list of templates)", true, nullptr, &o.plates},
                {"--source", "FILE", "the original every PROTECTED file must decrypt to", false, nullptr, &o.source},
                {"--shard", "I/N", "verify only the PROTECTED files at places I, I+N, I+2N ...; 'slurm' and\n"
                                   "'indexed/N' as for protect", false, nullptr, &o.shardText},
            },
            "Exit codes: 0 every file verified, 1 a file failed, 2 usage, provisioning or template table error.\n"
            "See man vorn-cli.\n"};
}

// The options, or the exit code when there is nothing to run (help shown, usage error).
std::variant<VerifyOptions, int> ParseOptions(const std::vector<std::string>& args) {
    VerifyOptions options;
    switch (ParseCommandLine(Syntax(options), args, options.files)) {
        case ParseResult::HelpShown: return kExitOk;
        case ParseResult::UsageError: return kExitUsage;
        case ParseResult::Run: break;
    }
    if (options.files.empty()) return UsageError("verify", "nothing to verify: no PROTECTED file");
    // Without --shard the default Shard stays in force, and the text is parsed only when there is
    // some, so an absent option is no error.
    if (!options.shardText.empty()) {
        std::string problem;
        const auto shard = ParseShard(options.shardText, problem);
        if (!shard) return UsageError("verify", problem);
        options.shard = *shard;
    }
    return options;
}

// `ok` starts as false, so an Outcome that nobody filled in counts as a failure.
struct Outcome {
    bool ok = false;
    std::string detail;
};

Outcome Fail(std::string problem) { return {false, std::move(problem)}; }

// The words of vorn-cli for what reading the file back found.
Outcome Told(const OutputCheck& check, const std::string& sourcePath, const std::string& platesPath) {
    using Status = OutputCheck::Status;
    const std::string at = std::to_string(check.offset);
    // The switch has no default, which lets a compiler warn when a new Status is not handled.
    // Stopped, and any value without a case, reaches the return at the end and so counts as a
    // failure.
    switch (check.status) {
        case Status::Matches: return {true, "matches " + DisplayPath(sourcePath)};
        case Status::Missing:
        case Status::NotAFile: return Fail("cannot open: not a readable file");
        case Status::CannotOpen: return Fail("cannot open");
        case Status::TooShort:
            return Fail("truncated: " + std::to_string(check.fileSize) + " bytes, shorter than the 64-byte trailer");
        case Status::TrailerUnreadable: return Fail("cannot read the trailer");
        case Status::ForeignTrailer: return Fail("foreign trailer: bad magic (not a protected file, or cut short)");
        case Status::UnknownTemplate:
            return Fail("unknown template: number " + std::to_string(check.trailer.templateNumber) + ", value " +
                        std::to_string(check.trailer.templateValue) + ", code " +
                        PrintableCode(check.trailer.templateCode) + " matches no template of " +
                        DisplayPath(platesPath));
        case Status::ReadError: return Fail("read error at offset " + at);
        case Status::SourceUnreadable: return Fail("cannot read the source " + DisplayPath(sourcePath));
        case Status::SourceReadError: return Fail("read error in the source at offset " + at);
        // The message depends on which side is shorter: content of 900 bytes against a source of
        // 1000 is "truncated", content of 1100 is "too long".
        case Status::LengthDiffers:
            return Fail(std::string(check.contentLength < check.sourceLength ? "truncated" : "too long") +
                        ": the content is " + std::to_string(check.contentLength) + " bytes, the source " +
                        std::to_string(check.sourceLength));
        case Status::ContentDiffers: return Fail("content differs from the source at offset " + at);
        case Status::Stopped: break;
    }
    return Fail("stopped");
}

// Succeeds once the content has been read to its end. The digest is compared with nothing, so
// judging it is left to whoever reads the output.
Outcome DigestContent(ProtectedContent& content) {
    platform::Sha256 hash;
    long long offset = 0;
    while (true) {
        const auto piece = content.Next();
        // No value means the read failed and an empty piece means the end. Taking one for the
        // other would print the digest of a partial file as a success.
        if (!piece) return Fail("read error at offset " + std::to_string(offset));
        if (piece->empty()) break;
        hash.Add(piece->data(), piece->size());
        // Counts only bytes already hashed, so an error names where the failing piece began: after
        // pieces of 1000 and 500 bytes it reports offset 1500.
        offset += static_cast<long long>(piece->size());
    }
    const auto digest = hash.Finish();
    if (!digest) return Fail("SHA-256 is unavailable");
    return {true, "sha256 " + ToHexText({digest->data(), digest->size()})};
}

Outcome VerifyOne(const std::string& path, const PlateList& plates, const std::string& platesPath,
                  const std::string& sourcePath) {
    // ProtectedContent reads through this stream, so the stream is declared first and outlives it.
    std::ifstream file;
    const OutputCheck opened = OpenProtectedFile(path, plates, file);
    // Must come before `opened.plate` is used, since a file that failed to open may have no
    // template to point to.
    if (!opened.ok()) return Told(opened, sourcePath, platesPath);
    ProtectedContent content(file, opened.contentLength, *opened.plate);
    Outcome outcome = sourcePath.empty()
                          ? DigestContent(content)
                          : Told(CompareWithSource(content, opened.contentLength, sourcePath), sourcePath, platesPath);
    // Only a success is prefixed with the template, giving for example "template 1001 (NAME),
    // matches take.wav"; a failure keeps its bare message.
    if (outcome.ok) {
        outcome.detail = "template " + std::to_string(opened.plate->m_id) + " (" + DisplayPath(opened.plate->m_name) +
                         "), " + outcome.detail;
    }
    return outcome;
}

}  // namespace

std::string VerifySynopsis() {
    VerifyOptions unused;
    return Synopsis(Syntax(unused));
}

int RunVerify(const std::vector<std::string>& args) {
    const auto parsed = ParseOptions(args);
    if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
    const auto* options = &std::get<VerifyOptions>(parsed);
    platform::FileInfo source;
    // Checked once here so that a missing source, or a directory given as one, is a usage error
    // and not the same failure repeated for every file.
    if (!options->source.empty() && (platform::InfoOf(options->source, source) != 0 || !source.IsRegular())) {
        std::fprintf(stderr, "vorn-cli: cannot read the source %s\n", DisplayPath(options->source).c_str());
        return kExitUsage;
    }
    if (!LoadAndInstallProvisioning(options->provision)) return kExitUsage;
    const auto plates = ReadPlateTableFile(options->plates);
    if (!plates) return kExitUsage;

    bool allOk = true;
    // Shard 2/3 has index 1 and count 3, so it takes indexes 1, 4, 7, the second, fifth and eighth
    // files. The count must be at least 1 for the loop to advance. A shard whose index is past the
    // last file checks nothing and returns kExitOk.
    for (size_t place = options->shard.index; place < options->files.size(); place += options->shard.count) {
        const std::string& path = options->files[place];
        const Outcome outcome = VerifyOne(path, *plates, options->plates, options->source);
        std::printf("%s: %s: %s\n", DisplayPath(path).c_str(), outcome.ok ? "OK" : "FAILED", outcome.detail.c_str());
        // VerifyOne has already run by this point, so an earlier failure does not keep later files
        // from being checked, and a later success cannot clear it.
        allOk = allOk && outcome.ok;
    }
    return allOk ? kExitOk : kExitFailed;
}

}  // namespace vorn::cli
