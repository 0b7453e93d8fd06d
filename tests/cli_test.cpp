// vorn-cli as a user runs it: exit codes, outputs, and what is (not) written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "provisioning.h"
#include "test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

test::RunResult RunCli(const std::vector<std::string>& args) { return test::RunProgram(VORN_CLI_PATH, args); }

Key256 SampleKey(const std::string& hex) {
    const auto bytes = test::FromHex(hex);
    Key256 key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        test::InstallDevelopmentKeys();
        m_input = test::RandomBytes(100000 + 13, 77);
        test::WriteFile(m_folder / "clip.mp4", m_input);
    }
    std::vector<std::string> Protect(std::vector<std::string> extra) {
        std::vector<std::string> args = {"protect", "--provision", test::DevelopmentProvisioningPath(),
                                         "--plates", test::SamplePlatesPath()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    test::ScratchFolder m_folder;
    std::vector<uint8_t> m_input;
};

TEST_F(Cli, ProtectIsRepeatableAndDecryptsWithTheTemplatesContentKey) {
    const auto in = (m_folder / "clip.mp4").string();
    fs::create_directory(m_folder / "out");
    const auto first = RunCli(Protect({"--out", (m_folder / "out").string(), in}));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("完成"), std::string::npos) << first.output;
    const auto once = test::ReadFile(m_folder / "out" / "clip_H.mp4");
    ASSERT_EQ(RunCli(Protect({"--out", (m_folder / "out").string(), in})).exitCode, 0);
    EXPECT_EQ(test::ReadFile(m_folder / "out" / "clip_H.mp4"), once);

    // The default plate of the sample table: 1001, standard built-in key.
    const Key256 contentKey = SampleKey("00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210");
    EXPECT_EQ(test::DecryptProtectedContent(once, contentKey, InstalledBuiltinKeys().standard), m_input);
    const auto inspect = RunCli({"inspect", (m_folder / "out" / "clip_H.mp4").string()});
    EXPECT_EQ(inspect.exitCode, 0);
    EXPECT_NE(inspect.output.find("template number: 1001"), std::string::npos) << inspect.output;
    EXPECT_NE(inspect.output.find("template code: stdplate00000001"), std::string::npos);
    EXPECT_NE(inspect.output.find("content length: 100013"), std::string::npos);
}

TEST_F(Cli, NamedPlateSelectsItsKeys) {
    const auto in = (m_folder / "clip.mp4").string();
    ASSERT_EQ(RunCli(Protect({"--plate", "Premium", in})).exitCode, 0);
    const auto output = test::ReadFile(m_folder / "clip_H.mp4");
    const Key256 contentKey = SampleKey("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
    EXPECT_EQ(test::DecryptProtectedContent(output, contentKey, InstalledBuiltinKeys().alternate), m_input);
}

TEST_F(Cli, OutputsNeverLandOnInputsOrEachOther) {
    // clip.mp4's natural output is clip_H.mp4, itself an input of the batch.
    test::WriteFile(m_folder / "clip_H.mp4", {'k', 'e', 'e', 'p'});
    fs::create_directory(m_folder / "sub");
    test::WriteFile(m_folder / "sub" / "clip.mp4", {'x'});
    const auto result = RunCli(Protect({(m_folder / "clip.mp4").string(), (m_folder / "clip_H.mp4").string(),
                                        "--out", m_folder.Path().string(), (m_folder / "sub" / "clip.mp4").string(),
                                        (m_folder / "clip.mp4").string()}));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(test::ReadFile(m_folder / "clip_H.mp4"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::exists(m_folder / "clip (2)_H.mp4"));
    EXPECT_TRUE(fs::exists(m_folder / "clip_H_H.mp4"));
    EXPECT_TRUE(fs::exists(m_folder / "clip (3)_H.mp4")) << result.output;
}

TEST_F(Cli, FailedJobGivesExitOneAndTheOthersStillRun) {
    const auto result = RunCli(Protect({(m_folder / "missing.mp4").string(), (m_folder / "clip.mp4").string()}));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("失败"), std::string::npos);
    EXPECT_TRUE(fs::exists(m_folder / "clip_H.mp4"));
}

TEST_F(Cli, UsageAndProvisioningErrorsWriteNothing) {
    const auto in = (m_folder / "clip.mp4").string();
    std::ofstream(m_folder / "bad.ini") << "[service]\nServiceBaseAddress=http://127.0.0.1:1\n";
    const std::vector<std::vector<std::string>> cases = {
        {"protect", in},
        {"protect", "--provision", (m_folder / "bad.ini").string(), "--plates", test::SamplePlatesPath(), in},
        {"protect", "--provision", (m_folder / "none.ini").string(), "--plates", test::SamplePlatesPath(), in},
        {"protect", "--provision", test::DevelopmentProvisioningPath(), "--plates", (m_folder / "none.html").string(), in},
        Protect({"--plate", "nonexistent", in}),
        Protect({"--bogus", in}),
        {"frobnicate"},
    };
    for (const auto& args : cases) {
        const auto result = RunCli(args);
        EXPECT_EQ(result.exitCode, 2) << result.output;
    }
    const auto secretFree = RunCli(cases[1]);
    EXPECT_NE(secretFree.output.find("bad.ini"), std::string::npos) << secretFree.output;
    EXPECT_NE(secretFree.output.find("ListCommandToken"), std::string::npos) << secretFree.output;
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.Path()), fs::directory_iterator()), 2)
        << "only clip.mp4 and bad.ini";
}

TEST_F(Cli, InspectRejectsFilesWithoutATrailer) {
    test::WriteFile(m_folder / "short", {'a', 'b'});
    test::WriteFile(m_folder / "plain", test::RandomBytes(200, 1));
    EXPECT_EQ(RunCli({"inspect", (m_folder / "short").string()}).exitCode, 1);
    const auto plain = RunCli({"inspect", (m_folder / "plain").string()});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_NE(plain.output.find("magic: invalid"), std::string::npos) << plain.output;
}

}  // namespace
}  // namespace vorn
