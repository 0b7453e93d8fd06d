// vorn-cli verify on files that vorn-cli protect made, intact and damaged in the ways that matter.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/protected_file.h"
#include "testing/test_support.h"
#include "tests/cli_test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

using test::RunCli;

// The source's SHA-256 as coreutils computes it, independent of the code under test.
std::string Sha256Of(const fs::path& path) {
    // The digest is the first 64 characters of a sha256sum line, before the spaces and the file
    // name.
    return test::RunProgram("sha256sum", {path.string()}).output.substr(0, 64);
}

using Damage = std::function<void(std::vector<uint8_t>&)>;

// Byte `at` of the trailer, counted from the trailer's start.
uint8_t& TrailerByte(std::vector<uint8_t>& file, size_t at) { return file[file.size() - kTrailerSize + at]; }

constexpr size_t kClip = 100000 + 13;  // 3125 full blocks, then 13 bytes in clear
constexpr size_t kMiB = size_t{1} << 20;

// One row is one round of protect, optional damage and verify. The strings and the damage function
// say everything about a case, so a new kind of damage needs only a new row.
struct VerifyCase {
    const char* label;
    const char* plate;
    size_t sourceSize;
    Damage damage;     // applied to the protected file; null leaves it intact
    // With the source, an intact file ends in "matches"; without it, verify can only print the
    // digest of the content it recovered.
    bool withSource;
    int exitCode;
    // Matched as a substring after the file's path, so it may stop before the end of the line.
    std::string expected;  // in the output; "{sha256}" stands for the source's digest
};

// gtest prints a parameter with this operator; without it a failure would show the struct's raw
// bytes.
std::ostream& operator<<(std::ostream& out, const VerifyCase& c) { return out << c.label; }

// Offsets show the 32-byte blocks: a flip at 1000 garbles block 31 and is reported at 31 * 32 =
// 992, one at 1048616 at 1048608, while byte 100005 lies in the clear tail and is reported
// exactly. The cut removes one whole block, 100013 - 32 = 99981. Losing the last 10 bytes shifts
// the 64 bytes taken as trailer, so the magic no longer matches. In the trailer, the magic starts
// at 0, the value at 8, the number at 12 (6000 ^ 1 = 6001), and 31 is the code's last character;
// zeroing it shortens the code, hence the space that ends that row's text.
const VerifyCase kCases[] = {
    {"intact against its source", "standard", kClip, nullptr, true, 0,
     "OK: template 1001 (standard), matches"},
    {"alternate built-in key", "premium", kClip, nullptr, true, 0, "OK: template 6000 (premium), matches"},
    {"empty source", "preview", 0, nullptr, true, 0, "OK: template 1002 (preview), matches"},
    {"intact without source prints the content digest", "premium", 2 * kMiB + 45, nullptr, false, 0,
     "OK: template 6000 (premium), sha256 {sha256}"},
    {"flipped byte in an encrypted block", "standard", kClip, [](auto& f) { f[1000] ^= 1; }, true, 1,
     "FAILED: content differs from the source at offset 992"},
    {"flipped byte in the clear tail", "standard", kClip, [](auto& f) { f[100005] ^= 0x80; }, true, 1,
     "FAILED: content differs from the source at offset 100005"},
    {"flipped byte after the first MiB", "premium", 2 * kMiB + 45, [](auto& f) { f[kMiB + 40] ^= 4; }, true, 1,
     "FAILED: content differs from the source at offset 1048608"},
    {"shorter than a trailer", "standard", kClip, [](auto& f) { f.resize(40); }, true, 1,
     "FAILED: truncated: 40 bytes, shorter than the 64-byte trailer"},
    {"content cut, trailer kept", "standard", kClip,
     [](auto& f) { f.erase(f.begin() + 50000, f.begin() + 50032); }, true, 1,
     "FAILED: truncated: the content is 99981 bytes, the source 100013"},
    {"content grown, trailer kept", "standard", kClip, [](auto& f) { f.insert(f.begin(), 'x'); }, true, 1,
     "FAILED: too long: the content is 100014 bytes, the source 100013"},
    {"cut at the end loses the trailer", "standard", kClip, [](auto& f) { f.resize(f.size() - 10); }, false, 1,
     "FAILED: foreign trailer: bad magic"},
    {"foreign magic", "standard", kClip, [](auto& f) { TrailerByte(f, 0) = 'l'; }, true, 1,
     "FAILED: foreign trailer: bad magic"},
    {"unknown template value", "standard", kClip, [](auto& f) { TrailerByte(f, 8) = 2; }, true, 1,
     "FAILED: unknown template: number 1001, value 2, code stdplate00000001 matches no template of"},
    {"unknown template number", "premium", kClip, [](auto& f) { TrailerByte(f, 12) ^= 1; }, false, 1,
     "FAILED: unknown template: number 6001, value 2, code premium000000002"},
    {"unknown template code", "preview", kClip, [](auto& f) { TrailerByte(f, 31) = 0; }, true, 1,
     "FAILED: unknown template: number 1002, value 3, code preview00000000 "},
};

// gtest builds a new fixture for each row, so one case's damaged file is never seen by another.
class VerifyCli : public ::testing::TestWithParam<VerifyCase> {
protected:
    test::ScratchFolder m_folder;
};

// Goes through the real program for both steps: protect makes the file, the row's damage is
// written over it, and verify must give the row's exit code and text.
TEST_P(VerifyCli, ReportsTheFileAsItIs) {
    const VerifyCase& c = GetParam();
    const fs::path source = m_folder / "clip.mp4";
    // Without --out, protect writes beside the source and puts "_H" before the extension.
    const fs::path protectedFile = m_folder / "clip_H.mp4";
    test::WriteFile(source, test::RandomBytes(c.sourceSize, 11));
    const auto made = RunCli(test::CliArgs("protect", {"--plate", c.plate, source.string()}));
    // Stops the case here, since damaging or verifying a file that was never made would only hide
    // the real failure.
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (c.damage) {
        auto bytes = test::ReadFile(protectedFile);
        c.damage(bytes);
        test::WriteFile(protectedFile, bytes);
    }

    const auto result = RunCli(c.withSource ? test::CliArgs("verify", {"--source", source.string(), protectedFile.string()})
                                            : test::CliArgs("verify", {protectedFile.string()}));
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    std::string expected = c.expected;
    // The digest can be filled in only now, when the source exists. The 8 is the length of
    // "{sha256}".
    if (const auto at = expected.find("{sha256}"); at != std::string::npos) {
        expected.replace(at, 8, Sha256Of(source));
    }
    // Looking for the path together with the verdict ties the message to this file.
    EXPECT_NE(result.output.find(protectedFile.string() + ": " + expected), std::string::npos)
        << "expected: " << expected << "\noutput: " << result.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyCli, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return test::TestNameOf(row.param.label); });

// The good file comes last, so its OK line also proves that the two failures before it did not end
// the run, while the exit code still reports them.
TEST(VerifyCliBatch, ChecksEveryFileAndFailsIfAnyFails) {
    test::ScratchFolder folder;
    const fs::path source = folder / "track.wmv";
    test::WriteFile(source, test::RandomBytes(4096 + 7, 5));
    ASSERT_EQ(RunCli(test::CliArgs("protect", {source.string()})).exitCode, 0);
    const std::string good = (folder / "track_H.wmv").string();
    const std::string missing = (folder / "gone_H.wmv").string();

    // The unprotected source is passed as a file to check as well: its last 64 bytes are plain
    // content, which must be refused as a foreign trailer.
    const auto result = RunCli(test::CliArgs("verify", {"--source", source.string(), missing, source.string(), good}));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(missing + ": FAILED: cannot open"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(source.string() + ": FAILED: foreign trailer"), std::string::npos);
    EXPECT_NE(result.output.find(good + ": OK"), std::string::npos);
    // Naming the same file twice is allowed, and with no failure the exit code is 0.
    EXPECT_EQ(RunCli(test::CliArgs("verify", {"--source", source.string(), good, good})).exitCode, 0);
}

// A source that reports a size other than its content's (/proc files report 0) is read to its end.
TEST(VerifyCliBatch, ReadsTheSourceToItsEnd) {
    test::ScratchFolder folder;
    const fs::path copy = folder / "version";
    std::ifstream proc("/proc/version", std::ios::binary);
    // Reads until end of file instead of asking for the size, which would be 0 here.
    const std::string text((std::istreambuf_iterator<char>(proc)), std::istreambuf_iterator<char>());
    // An empty copy would match a source wrongly taken as empty, and the test would prove nothing.
    ASSERT_FALSE(text.empty());
    // protect gets an ordinary file with the same bytes; only verify is pointed at the /proc file.
    test::WriteFile(copy, std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(RunCli(test::CliArgs("protect", {copy.string()})).exitCode, 0);
    const auto result = RunCli(test::CliArgs("verify", {"--source", "/proc/version", (folder / "version_H").string()}));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find(": OK: template 1001 (standard), matches /proc/version"), std::string::npos)
        << result.output;
}

// Exit code 2 keeps a run that could not be set up apart from 1, which means that a file was
// checked and failed.
TEST(VerifyCliUsage, UsageAndProvisioningErrorsExitTwo) {
    test::ScratchFolder folder;
    const std::string file = (folder / "clip_H.mp4").string();
    // Random bytes have no valid trailer, so actually checking this file would give 1; getting 2
    // shows that the run stopped before any verdict.
    test::WriteFile(file, test::RandomBytes(100, 3));
    // A plates file that exists but lists nothing. The temporary stream closes at the end of the
    // statement, so the text is on disk before the program runs.
    std::ofstream(folder / "empty.html") << "<table></table>";
    // In order: no --plates, no file, --source without a value, a source that does not exist, an
    // unknown option, a missing provisioning file, and a plates file without plates. The rows that
    // leave out or replace --provision or --plates spell out their whole command line instead of
    // using CliArgs.
    const std::vector<std::vector<std::string>> cases = {
        {"verify", "--provision", test::DevelopmentProvisioningPath(), file},
        test::CliArgs("verify", {}),
        test::CliArgs("verify", {"--source"}),
        test::CliArgs("verify", {"--source", (folder / "none.mp4").string(), file}),
        test::CliArgs("verify", {"--bogus", file}),
        {"verify", "--provision", (folder / "none.ini").string(), "--plates", test::SamplePlatesPath(), file},
        {"verify", "--provision", test::DevelopmentProvisioningPath(), "--plates", (folder / "empty.html").string(), file},
    };
    for (const auto& args : cases) {
        const auto result = RunCli(args);
        EXPECT_EQ(result.exitCode, 2) << args.back() << "\n" << result.output;
    }
}

}  // namespace
}  // namespace vorn
