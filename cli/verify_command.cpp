// verify: reads a protected file back. The trailer must name a template of the table (number,
// value and code all equal); that template's keys then undo the content, which is compared with
// the source or, without one, summarised by its SHA-256. Files are streamed in 1 MiB pieces, a
// multiple of the block size, so every piece starts on a block boundary.
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include "engine/protected_file.h"
#include "engine/template_keys.h"
#include "engine/trailer_file.h"

namespace vorn::cli {

namespace {

constexpr size_t kChunkSize = size_t{1} << 20;
static_assert(kChunkSize % 32 == 0);

struct VerifyOptions {
    std::string provision;
    std::string plates;
    std::string source;
    std::vector<std::string> files;
    std::string shardText;
    Shard shard;
};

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
    if (!options.shardText.empty()) {
        std::string problem;
        const auto shard = ParseShard(options.shardText, problem);
        if (!shard) return UsageError("verify", problem);
        options.shard = *shard;
    }
    return options;
}

const AuthorityPlate* PlateOfTrailer(const PlateList& plates, const ProtectionTrailer& trailer) {
    for (const auto& plate : plates) {
        if (plate.m_id == trailer.templateNumber && plate.m_value == trailer.templateValue &&
            plate.m_code == trailer.templateCode) {
            return &plate;
        }
    }
    return nullptr;
}

// The content of a protected file, decrypted piece by piece with one template's keys.
class ContentReader {
public:
    ContentReader(std::ifstream& file, long long length, const AuthorityPlate& plate)
        : m_file(file), m_remaining(length), m_buffer(kChunkSize) {
        PrepareTemplateKeys(plate);
        m_cipher.SetKey(ContentKey, true);
        m_mask = ActiveBuiltinKey;
    }
    ~ContentReader() { SecureWipe(m_mask.data(), m_mask.size()); }

    // The next piece (empty at the end); nullopt when the file fails mid-read.
    std::optional<std::span<const uint8_t>> Next() {
        const auto want = static_cast<size_t>(std::min<long long>(m_remaining, kChunkSize));
        if (want == 0) return std::span<const uint8_t>();
        if (!m_file.read(reinterpret_cast<char*>(m_buffer.data()), static_cast<std::streamsize>(want))) {
            return std::nullopt;
        }
        m_remaining -= static_cast<long long>(want);
        m_cipher.DecryptMaskedBlocks(m_buffer.data(), m_buffer.data(), want / 32, m_mask);
        return std::span<const uint8_t>(m_buffer.data(), want);
    }

private:
    std::ifstream& m_file;
    long long m_remaining;
    std::vector<uint8_t> m_buffer;
    BlockCipher m_cipher;
    Key256 m_mask{};
};

struct Outcome {
    bool ok = false;
    std::string detail;
};

Outcome Fail(std::string problem) { return {false, std::move(problem)}; }

// The source is read to its end, whatever size it reports (files of /proc report 0). Lengths
// that differ are said before the first differing byte, which is then only their consequence.
Outcome CompareWithSource(ContentReader& content, long long length, const std::string& sourcePath) {
    std::ifstream source(sourcePath, std::ios::binary);
    if (!source) return Fail("cannot read the source " + DisplayPath(sourcePath));
    std::vector<uint8_t> expected(kChunkSize);
    auto readSource = [&](size_t want) {
        source.read(reinterpret_cast<char*>(expected.data()), static_cast<std::streamsize>(want));
        return static_cast<size_t>(source.gcount());
    };
    long long sourceLength = 0;
    std::optional<long long> firstDifference;
    while (!firstDifference) {
        const auto piece = content.Next();
        if (!piece) return Fail("read error at offset " + std::to_string(sourceLength));
        if (piece->empty()) break;
        const size_t got = readSource(piece->size());
        if (source.bad()) return Fail("read error in the source at offset " + std::to_string(sourceLength));
        const size_t common = std::min(got, piece->size());
        size_t at = 0;
        if (std::memcmp(piece->data(), expected.data(), common) != 0) {
            while ((*piece)[at] == expected[at]) ++at;
            firstDifference = sourceLength + static_cast<long long>(at);
        } else if (got < piece->size()) {
            firstDifference = sourceLength + static_cast<long long>(got);
        }
        sourceLength += static_cast<long long>(got);
    }
    for (size_t got; (got = readSource(kChunkSize)) > 0;) sourceLength += static_cast<long long>(got);
    if (source.bad()) return Fail("read error in the source at offset " + std::to_string(sourceLength));
    if (sourceLength != length) {
        return Fail(std::string(length < sourceLength ? "truncated" : "too long") + ": the content is " +
                    std::to_string(length) + " bytes, the source " + std::to_string(sourceLength));
    }
    if (firstDifference) return Fail("content differs from the source at offset " + std::to_string(*firstDifference));
    return {true, "matches " + DisplayPath(sourcePath)};
}

Outcome DigestContent(ContentReader& content) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return Fail("SHA-256 is unavailable");
    }
    long long offset = 0;
    while (true) {
        const auto piece = content.Next();
        if (!piece) return Fail("read error at offset " + std::to_string(offset));
        if (piece->empty()) break;
        EVP_DigestUpdate(context.get(), piece->data(), piece->size());
        offset += static_cast<long long>(piece->size());
    }
    std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &size);
    return {true, "sha256 " + ToHexText({digest.data(), size})};
}

Outcome VerifyOne(const std::string& path, const PlateList& plates, const std::string& platesPath,
                  const std::string& sourcePath) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return Fail("cannot open: not a readable file");
    const TrailerOfFile read = ReadTrailerOf(path);
    switch (read.status) {
        case TrailerOfFile::Status::CannotOpen: return Fail("cannot open");
        case TrailerOfFile::Status::TooShort:
            return Fail("truncated: " + std::to_string(read.fileSize) + " bytes, shorter than the 64-byte trailer");
        case TrailerOfFile::Status::ReadError: return Fail("cannot read the trailer");
        case TrailerOfFile::Status::Read: break;
    }
    const ProtectionTrailer& trailer = read.trailer;
    if (!trailer.HasValidMagic()) {
        return Fail("foreign trailer: bad magic (not a protected file, or cut short)");
    }
    const AuthorityPlate* plate = PlateOfTrailer(plates, trailer);
    if (!plate) {
        return Fail("unknown template: number " + std::to_string(trailer.templateNumber) + ", value " +
                    std::to_string(trailer.templateValue) + ", code " + PrintableCode(trailer.templateCode) +
                    " matches no template of " + DisplayPath(platesPath));
    }
    const long long length = read.ContentLength();
    std::ifstream file(path, std::ios::binary);
    if (!file) return Fail("cannot open");
    ContentReader content(file, length, *plate);
    Outcome outcome = sourcePath.empty() ? DigestContent(content)
                                         : CompareWithSource(content, length, sourcePath);
    if (outcome.ok) {
        outcome.detail = "template " + std::to_string(plate->m_id) + " (" + DisplayPath(plate->m_name) + "), " +
                         outcome.detail;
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
    std::error_code error;
    if (!options->source.empty() && !std::filesystem::is_regular_file(options->source, error)) {
        std::fprintf(stderr, "vorn-cli: cannot read the source %s\n", DisplayPath(options->source).c_str());
        return kExitUsage;
    }
    if (!LoadAndInstallProvisioning(options->provision)) return kExitUsage;
    const auto plates = ReadPlateTableFile(options->plates);
    if (!plates) return kExitUsage;

    bool allOk = true;
    for (size_t place = options->shard.index; place < options->files.size(); place += options->shard.count) {
        const std::string& path = options->files[place];
        const Outcome outcome = VerifyOne(path, *plates, options->plates, options->source);
        std::printf("%s: %s: %s\n", DisplayPath(path).c_str(), outcome.ok ? "OK" : "FAILED", outcome.detail.c_str());
        allOk = allOk && outcome.ok;
    }
    return allOk ? kExitOk : kExitFailed;
}

}  // namespace vorn::cli
