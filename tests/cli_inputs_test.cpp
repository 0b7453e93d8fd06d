// vorn-cli given what a careless operator or an attacker gives it: devices, FIFOs and huge files
// where a template table or a protected file belongs, file names with control characters and a
// missing vorn.ini.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testing/test_support.h"
#include "tests/cli_test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

using test::Lines;

// A call that would block fails instead (exit 124).
test::RunResult RunCliWithin20s(const std::vector<std::string>& args) { return test::RunCliWithin(20, args); }

class CliInputs : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(m_folder / "clip.mp4", test::RandomBytes(1000, 8));
        ASSERT_EQ(::mkfifo((m_folder / "fifo").c_str(), 0600), 0);
    }
    test::ScratchFolder m_folder;
};

// Only a regular file is read as a template table or a protected file, and a table only up to
// 64 MiB: the rest fails at once with a message instead of blocking or eating memory.
TEST_F(CliInputs, NonRegularOrHugeFilesAreRefusedAtOnce) {
    const auto huge = m_folder / "huge.html";
    test::WriteFile(huge, {});
    fs::resize_file(huge, (64ull << 20) + 1);
    const auto clip = (m_folder / "clip.mp4").string();
    auto protect = [&](const std::string& table) {
        return std::vector<std::string>{"protect", "--provision", test::DevelopmentProvisioningPath(),
                                        "--plates", table, clip};
    };
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {protect("/dev/zero"), 2, "cannot read the template table /dev/zero: not a regular file"},
        {protect((m_folder / "fifo").string()), 2, "fifo: not a regular file"},
        {protect(m_folder.Path().string()), 2, "a folder, not a file"},
        {protect(huge.string()), 2, "huge.html: larger than 64 MiB"},
        {{"inspect", (m_folder / "fifo").string()}, 1, "fifo: cannot open: not a regular file"},
        {{"inspect", "/dev/zero"}, 1, "/dev/zero: cannot open: not a regular file"},
        {{"inspect", m_folder.Path().string()}, 1, "cannot open: a folder, not a file"},
    };
    for (const auto& c : cases) {
        const auto result = RunCliWithin20s(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << " " << c.args[c.args.size() - 2] << ": " << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
    EXPECT_FALSE(fs::exists(m_folder / "clip_H.mp4"));
}

// An output folder that is not there is a usage error before any work, as for watch; a folder
// given as an input fails as unreadable, with a text that says it is a folder and what to do.
TEST_F(CliInputs, FoldersWhereFilesBelongAndMissingOutputFolders) {
    const auto clip = (m_folder / "clip.mp4").string(), missing = (m_folder / "missing").string();
    const struct {
        std::string out;
        std::string says;
    } outputs[] = {
        {missing, "vorn-cli: the output folder " + missing + " does not exist\n"},
        {clip, "vorn-cli: the output folder " + clip + " is not a folder\n"},
    };
    for (const auto& c : outputs) {
        const auto result = RunCliWithin20s(test::CliArgs("protect", {"--json", "--out", c.out, clip}));
        EXPECT_EQ(result.exitCode, 2) << c.out;
        EXPECT_EQ(result.output, c.says);
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(m_folder / "clip_H.mp4"));

    fs::create_directory(m_folder / "lib");
    const auto json = RunCliWithin20s(test::CliArgs("protect", {"--json", (m_folder / "lib").string()}));
    EXPECT_EQ(json.exitCode, 1) << json.output;
    const auto line = nlohmann::json::parse(Lines(json.output).at(1));  // after the run's header
    EXPECT_EQ(line.at("reason"), "input-unreadable");
    EXPECT_EQ(line.at("reason_text"), "input is a folder, not a file: give its files, or a list of them with --inputs-from");
    const auto words = RunCliWithin20s(test::CliArgs("protect", {(m_folder / "lib").string()}));
    EXPECT_NE(Lines(words.output).at(0).find("\t源文件是文件夹，不是文件"), std::string::npos) << words.output;
}

// A newline or tab in a file name is shown quoted as ls quotes it: one line per file always.
TEST_F(CliInputs, ControlCharactersInNamesKeepOneLinePerFile) {
    const std::string oddName = "a\nb\tc'd\x01.mp4";
    const std::string folder = (m_folder / "").string();
    const std::string shown = "'" + folder + "a'$'\\n''b'$'\\t''c'\\''d'$'\\001''.mp4'";
    const std::string shownOutput = "'" + folder + "a'$'\\n''b'$'\\t''c'\\''d'$'\\001''_H.mp4'";
    test::WriteFile(m_folder / oddName, test::RandomBytes(500, 3));
    const auto protect = RunCliWithin20s(test::CliArgs("protect", {"--jobs", "1", (m_folder / oddName).string(),
                                          (m_folder / "clip.mp4").string(), (m_folder / "missing\n.mp4").string()}));
    EXPECT_EQ(protect.exitCode, 1) << protect.output;
    const auto lines = Lines(protect.output);
    ASSERT_EQ(lines.size(), 4u) << protect.output;  // and the summary line
    EXPECT_EQ(lines[0], "完成\t" + shown + " -> " + shownOutput);
    EXPECT_EQ(lines[2].rfind("失败\t'" + folder + "missing'$'\\n''.mp4'", 0), 0u) << lines[2];

    const auto inspect = RunCliWithin20s({"inspect", (m_folder / ("a\nb\tc'd\x01_H.mp4")).string()});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
    EXPECT_EQ(Lines(inspect.output)[0], shownOutput);
    const auto verify = RunCliWithin20s(test::CliArgs("verify", {"--source", (m_folder / oddName).string(),
                                         (m_folder / ("a\nb\tc'd\x01_H.mp4")).string()}));
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    ASSERT_EQ(Lines(verify.output).size(), 1u) << verify.output;
    EXPECT_EQ(verify.output, shownOutput + ": OK: template 1001 (standard), matches " + shown + "\n");
}

// An installed client without vorn.ini says where it looked and who provides the file.
TEST_F(CliInputs, MissingProvisioningNamesEveryPlaceLookedAt) {
    if (fs::exists("/etc/vorn/vorn.ini")) GTEST_SKIP() << "/etc/vorn/vorn.ini exists on this machine";
    fs::copy_file(VORN_CLI_PATH, m_folder / "vorn-cli");
    const auto result = test::RunProgram((m_folder / "vorn-cli").string(),
                                         {"protect", "--plates", test::SamplePlatesPath(), (m_folder / "clip.mp4").string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.output.find((m_folder / "vorn.ini").string() + ", then /etc/vorn/vorn.ini"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("provided by the service operator"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace vorn
