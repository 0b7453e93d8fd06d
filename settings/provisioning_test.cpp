/*
 * Writes small vorn.ini files into scratch folders, loads them with LoadProvisioning and checks
 * the values, the error text and the problem's parts. Most texts start from Ini, which lays out
 * seven lines when each argument is given; cases then leave out, spoil or append something. The
 * line numbers expected in the tables rest on that layout, so a line added to Ini shifts them. Two
 * tables drive parameterised tests, one for faulty settings and one for long or odd lines, and the
 * single tests cover the optional settings and paths that are no settings file.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <vector>

#include "settings/provisioning.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

// Sixty-four equal digits, so a search for this value in an error finds it whole.
const std::string kHexA(64, 'a');
// Also 64 digits, but in mixed case and in an uneven order, so a decoder that swaps digits or
// knows one case only gives a different key.
const std::string kHexB = "0123456789ABCDEFabcdef0123456789ABCDEFabcdef0123456789abcdef0123";

std::string Ini(const std::string& address, const std::string& token, const std::string& standard,
                const std::string& alternate, const std::string& mask) {
    std::string text = "[service]\n";
    if (!address.empty()) text += "ServiceBaseAddress=" + address + "\n";
    if (!token.empty()) text += "ListCommandToken=" + token + "\n";
    text += "[keys]\n";
    if (!standard.empty()) text += "StandardBuiltinKey=" + standard + "\n";
    if (!alternate.empty()) text += "AlternateBuiltinKey=" + alternate + "\n";
    if (!mask.empty()) text += "TemplateMaskTable=" + mask + "\n";
    return text;
}

struct BrokenCase {
    std::string text;
    // Text the error must contain: a setting's name, or just "line" where the fault belongs to no
    // setting.
    std::string namedKey;
};

class BrokenProvisioning : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenProvisioning, NamesTheFileAndTheKeyButNoValue) {
    test::ScratchFolder folder;
    const auto path = (folder / "vorn.ini").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(path) << GetParam().text;
    const auto load = LoadProvisioning(path);
    EXPECT_FALSE(load.provisioning.has_value());
    EXPECT_NE(load.error.find(path), std::string::npos) << load.error;
    EXPECT_NE(load.error.find(GetParam().namedKey), std::string::npos) << load.error;
    // The 16-digit run stands in kHexB at offsets 0 and 22, so it also betrays a shortened value
    // such as kHexB.substr(1), which a search for the whole of kHexB would miss.
    for (const std::string& secret : {kHexA, kHexB, std::string("0123456789ABCDEF")}) {
        EXPECT_EQ(load.error.find(secret), std::string::npos) << load.error;
    }
}

// Each text has one fault in mind: a key left out, 63 or 65 digits, a wrong digit at the front or
// the end, an address without a scheme or with a closing slash. The text with only a [keys]
// section lacks several settings, and ServiceBaseAddress is expected because LoadProvisioning asks
// for it first. The pin cases open [service] a second time, which is allowed as long as no name
// repeats; the value ending in ":3" has the right length of 64, so only its colon can be refused.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenProvisioning,
    ::testing::Values(
        BrokenCase{Ini("http://127.0.0.1:3740", kHexA, kHexB, kHexA, ""), "TemplateMaskTable"},
        BrokenCase{Ini("http://127.0.0.1:3740", kHexA, kHexB.substr(1), kHexA, kHexA), "StandardBuiltinKey"},
        BrokenCase{Ini("http://127.0.0.1:3740", kHexA, kHexB + "0", kHexA, kHexA), "StandardBuiltinKey"},
        BrokenCase{Ini("http://127.0.0.1:3740", kHexA, kHexA, "g" + kHexB.substr(1), kHexA), "AlternateBuiltinKey"},
        BrokenCase{Ini("http://127.0.0.1:3740", kHexA, kHexA, kHexB, "z" + kHexB.substr(1)), "TemplateMaskTable"},
        BrokenCase{Ini("http://127.0.0.1:3740", kHexB.substr(0, 63) + "g", kHexA, kHexB, kHexA), "ListCommandToken"},
        BrokenCase{"\x01garbage without sections\n", "line"},
        BrokenCase{Ini("http://127.0.0.1:3740", "", kHexA, kHexB, kHexA), "ListCommandToken"},
        BrokenCase{Ini("127.0.0.1:3740", kHexA, kHexA, kHexB, kHexA), "ServiceBaseAddress"},
        BrokenCase{Ini("http://127.0.0.1:3740/", kHexA, kHexA, kHexB, kHexA), "ServiceBaseAddress"},
        BrokenCase{"[keys]\nStandardBuiltinKey=" + kHexB + "\n", "ServiceBaseAddress"},
        BrokenCase{Ini("https://127.0.0.1:3740", kHexA, kHexA, kHexB, kHexA) +
                       "[service]\nServiceCertificateSha256=" + kHexB.substr(1) + "\n",
                   "ServiceCertificateSha256"},
        BrokenCase{Ini("https://127.0.0.1:3740", kHexA, kHexA, kHexB, kHexA) +
                       "[service]\nServiceCertificateSha256=" + kHexB.substr(0, 62) + ":3\n",
                   "ServiceCertificateSha256"}));

// Remembering the workbench's output folder between runs is off unless switched on.
TEST(Provisioning, RememberOutputFolderSwitch) {
    test::ScratchFolder folder;
    const auto path = (folder / "vorn.ini").string();
    // Complete without the switch, so a failed load can only come from the lines appended to it.
    const std::string base = Ini("http://127.0.0.1:3740", kHexA, kHexA, kHexB, kHexA);
    // The number is 1 for on, 0 for off and -1 for a refused file.
    for (const auto& [lines, expected] : std::vector<std::pair<std::string, int>>{
             {"", 0}, {"[client]\nRememberOutputFolder=yes\n", 1}, {"[client]\nRememberOutputFolder=no\n", 0},
             {"[client]\nRememberOutputFolder=Yes\n", -1}, {"[client]\nRememberOutputFolder=1\n", -1}}) {
        // Opening the stream empties the file, so each round starts afresh under the same path.
        std::ofstream(path) << base << lines;
        const auto load = LoadProvisioning(path);
        if (expected < 0) {
            EXPECT_FALSE(load.provisioning.has_value()) << lines;
            EXPECT_EQ(load.problem.kind, ProvisioningProblem::NotYesNo) << lines;
            EXPECT_NE(load.error.find("[client] RememberOutputFolder"), std::string::npos) << load.error;
            // Without this the ASSERT below would fail for a load that is meant to be refused.
            continue;
        }
        ASSERT_TRUE(load.provisioning.has_value()) << load.error;
        EXPECT_EQ(load.provisioning->rememberOutputFolder, expected == 1) << lines;
    }
}

// A path given directly is the only one tried, and its name must reach the error.
TEST(Provisioning, MissingFileIsNamed) {
    const auto load = LoadProvisioning("/nonexistent/vorn.ini");
    EXPECT_FALSE(load.provisioning.has_value());
    EXPECT_NE(load.error.find("/nonexistent/vorn.ini"), std::string::npos);
}

TEST(Provisioning, ReadsEveryValue) {
    test::ScratchFolder folder;
    const auto path = (folder / "vorn.ini").string();
    // The standard and alternate keys differ, so reading one into the other's place would show.
    std::ofstream(path) << "; comment\n" << Ini("https://svc.example:8443", kHexA, kHexB, kHexA, kHexB);
    const auto load = LoadProvisioning(path);
    ASSERT_TRUE(load.provisioning.has_value()) << load.error;
    EXPECT_EQ(load.provisioning->serviceBaseAddress, "https://svc.example:8443");
    EXPECT_EQ(load.provisioning->listCommandToken, kHexA);
    // ToHex writes lower case, so the upper-case digits of kHexB come back as small letters.
    EXPECT_EQ(test::ToHex(load.provisioning->keys.standard.data(), 32),
              "0123456789abcdefabcdef0123456789abcdefabcdef0123456789abcdef0123");
    EXPECT_EQ(test::ToHex(load.provisioning->keys.alternate.data(), 32), kHexA);
    EXPECT_FALSE(load.provisioning->serviceCertificateSha256.has_value());
}

TEST(Provisioning, ReadsTheServiceCertificatePin) {
    test::ScratchFolder folder;
    const auto path = (folder / "vorn.ini").string();
    // substr(10) cuts the ten characters of "[service]\n" off Ini's text, so the pin and the
    // settings after it share one section header.
    std::ofstream(path) << "[service]\nServiceCertificateSha256=" << kHexB << "\n"
                        << Ini("https://svc.example:8443", kHexA, kHexA, kHexA, kHexA).substr(10);
    const auto load = LoadProvisioning(path);
    ASSERT_TRUE(load.provisioning.has_value()) << load.error;
    ASSERT_TRUE(load.provisioning->serviceCertificateSha256.has_value());
    EXPECT_EQ(test::ToHex(load.provisioning->serviceCertificateSha256->data(), 32),
              "0123456789abcdefabcdef0123456789abcdefabcdef0123456789abcdef0123");
}

// Lines of any length are one line each: a long comment stays a comment (inih alone cut it and
// read its tail as a setting), and a setting that does not fit is refused with its number.
struct LineCase {
    // Becomes part of the test's name, where googletest takes only letters, digits and
    // underscores.
    const char* label;
    std::string text;
    std::string error;  // empty: loads, with StandardBuiltinKey kHexB
};

class ProvisioningLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProvisioningLines, EveryLineIsReadWhole) {
    test::ScratchFolder folder;
    const auto path = (folder / "vorn.ini").string();
    // Binary mode keeps '\n' a single byte on Windows too, so the line lengths in the table are
    // exact.
    std::ofstream(path, std::ios::binary) << GetParam().text;
    const auto load = LoadProvisioning(path);
    if (GetParam().error.empty()) {
        ASSERT_TRUE(load.provisioning.has_value()) << load.error;
        EXPECT_EQ(test::ToHex(load.provisioning->keys.standard.data(), 32),
                  "0123456789abcdefabcdef0123456789abcdefabcdef0123456789abcdef0123");
    } else {
        EXPECT_FALSE(load.provisioning.has_value());
        // The message must follow the path directly, so a line number is matched from its start.
        EXPECT_NE(load.error.find(path + ": " + GetParam().error), std::string::npos) << load.error;
        EXPECT_EQ(load.error.find(kHexB), std::string::npos) << load.error;
    }
}

// Built from kHexA and kHexB during static initialisation, which runs in order of definition, so
// it has to stay below them.
const std::string kValid = Ini("http://127.0.0.1:3740", kHexA, kHexB, kHexA, kHexA);
// The semicolon and 198 dashes make 199 bytes, which is what one read into inih's default buffer
// of 200 takes. The next read would begin exactly at "StandardBuiltinKey=" and meet a second value
// for that key, so the load would fail.
const std::string kKeyInComment = ";" + std::string(198, '-') + "StandardBuiltinKey=" + std::string(64, '3') + "\n";

// Comments and blank lines may have any length, even with an indent or a byte order mark in front,
// while "Note=" with 194 letters is 199 bytes and too long. kValid has seven lines, so a line
// appended to it is number 8, and the repeated key after an extra [keys] is number 9. The indented
// ListCommandToken is reported under ServiceBaseAddress, the key it continues. The NUL text is
// given its size of 6, because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, ProvisioningLines,
    ::testing::Values(
        LineCase{"key_after_199_bytes_of_comment", kValid + kKeyInComment, ""},
        LineCase{"hash_comment_of_300_bytes_in_the_middle",
                 "[service]\n#" + std::string(299, 'x') + "\n" + kValid.substr(10), ""},
        LineCase{"indented_comment_of_5000_bytes", "  ;" + std::string(5000, 'y') + "\n" + kValid, ""},
        LineCase{"blank_line_of_300_spaces_and_tabs",
                 "[service]\n" + std::string(150, ' ') + std::string(150, '\t') + "\n" + kValid.substr(10), ""},
        LineCase{"byte_order_mark_and_long_comment", "\xEF\xBB\xBF;" + std::string(400, 'z') + "\r\n" + kValid, ""},
        LineCase{"setting_too_long", kValid + "Note=" + std::string(194, 'n') + "\n", "line 8 is too long"},
        LineCase{"address_too_long",
                 "[service]\nServiceBaseAddress=http://" + std::string(300, 'h') + "\n" + kValid.substr(10),
                 "line 2 is too long"},
        LineCase{"key_given_twice", kValid + "[keys]\nStandardBuiltinKey=" + std::string(64, '3') + "\n",
                 "line 9: [keys] StandardBuiltinKey is given a second time"},
        LineCase{"indented_line_continues_a_key",
                 "[service]\nServiceBaseAddress=http://127.0.0.1:3740\n  ListCommandToken=" + kHexA + "\n",
                 "line 3: an indented line continues [service] ServiceBaseAddress"},
        LineCase{"nul_byte", kValid + std::string("; a\0b\n", 6), "line 8 holds a NUL byte"}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// Only a regular file of at most 1 MiB is read: a folder, a device or a FIFO is refused at once
// (the alarm ends a reader that blocks or reads forever; Windows has no FIFOs or /dev).
TEST(Provisioning, RefusesWhatCannotBeASettingsFile) {
    test::ScratchFolder folder;
    std::filesystem::create_directory(folder / "folder.ini");
#ifndef _WIN32
    // A FIFO without a writer blocks a plain open for reading, so it shows whether the file type
    // is checked in time.
    ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0600), 0);
#endif
    // Valid settings padded with comments that each fit the line limit, so size is the only ground
    // for refusing the file.
    std::string large = kValid;
    while (large.size() <= (size_t{1} << 20)) large += ";" + std::string(150, 'p') + "\n";
    std::ofstream((folder / "large.ini").string()) << large;
    struct Case {
        std::string path;
        std::string error;
    };
    std::vector<Case> cases = {
        {(folder / "folder.ini").string(), "cannot read the provisioning file: a folder, not a file"},
        {(folder / "large.ini").string(), "cannot read the provisioning file: larger than 1 MiB"},
    };
#ifndef _WIN32
    // This device never reports an end, so a reader that went by the end of the file would not
    // return.
    cases.push_back({"/dev/zero", "cannot read the provisioning file: not a regular file"});
    cases.push_back({(folder / "fifo.ini").string(), "cannot read the provisioning file: not a regular file"});
#endif
    for (const auto& c : cases) {
#ifndef _WIN32
        ::alarm(20);
#endif
        const auto load = LoadProvisioning(c.path);
#ifndef _WIN32
        ::alarm(0);
#endif
        EXPECT_FALSE(load.provisioning.has_value()) << c.path;
        EXPECT_NE(load.error.find(c.path + ": " + c.error), std::string::npos) << load.error;
    }
}

// The problem in parts, for the client's message in the user's language.
TEST(ProvisioningProblemParts, KindLineAndSetting) {
    struct Case {
        std::string text;
        ProvisioningProblem::Kind kind;
        // Stays 0 where the fault is found after parsing and so belongs to a setting, not a line.
        int line;
        std::string setting;
    };
    // Ends inside [keys], so a line appended without a header counts as part of that section.
    const std::string good = Ini("http://127.0.0.1:3740", kHexA, kHexA, kHexA, kHexA);
    // Appended lines are number 8. "  more" is blamed on TemplateMaskTable, the last key before
    // it, and a line without an equals sign names no setting. The size of 5 keeps the NUL and what
    // follows it in the string.
    const Case cases[] = {
        {Ini("http://127.0.0.1:3740", kHexA, kHexA, "", kHexA), ProvisioningProblem::Missing, 0,
         "[keys] AlternateBuiltinKey"},
        {Ini("ftp://x", kHexA, kHexA, kHexA, kHexA), ProvisioningProblem::NotAddress, 0,
         "[service] ServiceBaseAddress"},
        {Ini("http://127.0.0.1:3740", "12", kHexA, kHexA, kHexA), ProvisioningProblem::NotHex64, 0,
         "[service] ListCommandToken"},
        {good + "StandardBuiltinKey=" + kHexA + "\n", ProvisioningProblem::GivenTwice, 8,
         "[keys] StandardBuiltinKey"},
        {good + "  more\n", ProvisioningProblem::Indented, 8, "[keys] TemplateMaskTable"},
        {good + "no equals sign\n", ProvisioningProblem::Malformed, 8, ""},
        {good + std::string("a=\0b\n", 5), ProvisioningProblem::NulByte, 8, ""},
    };
    for (const Case& c : cases) {
        test::ScratchFolder folder;
        const auto path = (folder / "vorn.ini").string();
        std::ofstream(path) << c.text;
        const auto load = LoadProvisioning(path);
        ASSERT_FALSE(load.provisioning.has_value()) << c.text;
        EXPECT_EQ(load.problem.kind, c.kind) << load.error;
        EXPECT_EQ(load.problem.path, path);
        // Also guards against the number of the last line read leaking into a Missing or NotHex64
        // problem.
        EXPECT_EQ(load.problem.line, c.line) << load.error;
        EXPECT_EQ(load.problem.setting, c.setting) << load.error;
    }
    // The scratch folder itself serves as the path. Folder is recognised by the wording of the
    // read error, so this fails if that wording changes on one side only.
    test::ScratchFolder folder;
    const auto load = LoadProvisioning(folder.Path().string());
    EXPECT_EQ(load.problem.kind, ProvisioningProblem::Unreadable);
    EXPECT_EQ(load.problem.unreadable, ProvisioningProblem::Folder);
}

}  // namespace
}  // namespace vorn
