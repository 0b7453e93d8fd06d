// The words of vorn-cli's status lines and of its line at the end of a run, in the language the
// client would choose, from the client's translation; --json keeps its fixed codes and texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli_texts.h"
#include "testing/test_support.h"
#include "tests/cli_test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Every test of this program sees the same words, whatever the locale of the shell running it.
class ChineseByDefault : public ::testing::Environment {
public:
    // Runs once before the first test. The programs that the tests start inherit this environment,
    // so clearing it here covers them too.
    void SetUp() override {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
    }
};
// The initialiser registers the environment during static initialisation, before the tests run.
// gtest then owns the object and deletes it, so nothing here may.
[[maybe_unused]] const auto* const kChineseByDefault = ::testing::AddGlobalTestEnvironment(new ChineseByDefault);

using test::Lines;

// Comparing with an empty list, instead of checking a count, makes a failure print the texts that
// lack a translation.
TEST(CliWords, TheTranslationHasEveryTextOfTheCommandLine) {
    EXPECT_EQ(cli::UntranslatedTexts(), std::vector<std::string>{});
}

// Sizes use decimal units: 12,345 bytes become 12.3 kB, while 999 stay in B. The time keeps less
// detail as it grows: 0.42 s gives "0.4 s", 125 s gives "2 min 5 s", but 2470 s gives "41 min"
// without its 10 seconds, and 11220 s gives 3 hours 7 minutes. Counts are grouped by thousands in
// both languages.
TEST(CliWords, SummaryLineCountsBytesAndTime) {
    using cli::Language;
    const struct {
        Language language;
        int done, failed, skipped, notStarted;
        int64_t bytes;
        double seconds;
        const char* expected;
    } cases[] = {
        {Language::English, 9998, 2, 0, 0, 1'200'000'000'000, 41 * 60 + 10,
         "vorn-cli: 9,998 done, 2 failed, 0 skipped, 0 not started; 1.2 TB in 41 min"},
        {Language::Chinese, 9998, 2, 0, 0, 1'200'000'000'000, 41 * 60 + 10,
         "vorn-cli: 完成 9,998，失败 2，跳过 0，未开始 0；1.2 TB，用时 41 分钟"},
        {Language::English, 1, 0, 0, 3, 999, 0.42, "vorn-cli: 1 done, 0 failed, 0 skipped, 3 not started; 999 B in 0.4 s"},
        {Language::English, 1000000, 0, 0, 0, 640'000'000, 125, "vorn-cli: 1,000,000 done, 0 failed, 0 skipped, 0 not started; 640 MB in 2 min 5 s"},
        {Language::Chinese, 0, 1, 2, 0, 0, 3 * 3600 + 7 * 60, "vorn-cli: 完成 0，失败 1，跳过 2，未开始 0；0 B，用时 3 小时 7 分钟"},
        {Language::English, 5, 0, 0, 0, 12'345, 30, "vorn-cli: 5 done, 0 failed, 0 skipped, 0 not started; 12.3 kB in 30 s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::SummaryText(c.language, c.done, c.failed, c.skipped, c.notStarted, c.bytes, c.seconds),
                  c.expected);
    }
}

// A run with a file done, one failed and one skipped, under the locales a user has.
TEST(CliWords, StatusWordsReasonsAndSummaryFollowTheLocale) {
    test::ScratchFolder folder;
    const fs::path out = folder / "out";
    fs::create_directory(out);
    for (const char* name : {"a.mp4", "b.mp4"}) test::WriteFile(folder / name, test::RandomBytes(3000, name[0]));
    // Runs the program through env, whose arguments must come in this order: the -u removals, the
    // NAME=value settings, then the command. The extra options go before the file names.
    auto protect = [&](std::vector<std::string> environment, std::vector<std::string> options) {
        std::vector<std::string> args = {"-u", "LANGUAGE", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "LANG"};
        args.insert(args.end(), environment.begin(), environment.end());
        // One job at a time keeps the status lines in the order of the files, which the checks by
        // line index rely on. --skip-done turns the finished b.mp4 into a skip.
        const auto cli = test::CliCommandLine("protect", {"--jobs", "1", "--skip-done", "--out", out.string()});
        args.insert(args.end(), cli.begin(), cli.end());
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {(folder / "a.mp4").string(), (folder / "missing.mp4").string(),
                                 (folder / "b.mp4").string()});
        return test::RunProgram("env", args);
    };
    // Both tables share one order: start of the done line, start of the failed line, its reason,
    // start of the skipped line, its reason, start of the summary. The summary stops before the
    // time, which varies. Its 3.0 kB is a.mp4 alone; counting the skipped file too would give 6.0
    // kB.
    const std::string chinese[] = {"完成\t", "失败\t", "\t源文件无法读取", "跳过\t", "\t输出文件已完整",
                                   "vorn-cli: 完成 1，失败 1，跳过 1，未开始 0；3.0 kB，用时 "};
    const std::string english[] = {"Done\t", "Failed\t", "\tinput cannot be read", "Skipped\t",
                                   "\toutput already complete", "vorn-cli: 1 done, 1 failed, 1 skipped, 0 not started; 3.0 kB in "};
    // The rows with two variables give them different languages, so the result shows which one
    // wins: LANGUAGE, then LC_ALL, LC_MESSAGES and LANG. The C locale counts as a choice that
    // leads to Chinese, so LC_ALL=C.UTF-8 hides an English LC_MESSAGES.
    const struct {
        const char* label;
        std::vector<std::string> environment;
        const std::string* words;
    } cases[] = {
        {"zh_CN", {"LANG=zh_CN.UTF-8"}, chinese},
        {"C", {"LC_ALL=C"}, chinese},
        {"nothing set", {}, chinese},
        {"en_US", {"LANG=en_US.UTF-8"}, english},
        {"LC_MESSAGES before LANG", {"LC_MESSAGES=en_GB.UTF-8", "LANG=zh_CN.UTF-8"}, english},
        {"LC_ALL before LC_MESSAGES", {"LC_ALL=C.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, chinese},
        {"LANGUAGE's first entry before all", {"LANGUAGE=en:zh_CN", "LC_ALL=zh_CN.UTF-8"}, english},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an empty output folder, or a.mp4 would be skipped from the second
        // case on.
        fs::remove_all(out);
        fs::create_directory(out);
        // Makes b.mp4's output in advance, so that the run under test finds it complete.
        ASSERT_EQ(test::RunCli(test::CliArgs("protect", {"--out", out.string(),
                                                   (folder / "b.mp4").string()})).exitCode, 0);
        const auto result = protect(c.environment, {});
        // One failed file is enough for exit code 1, although the others were done or skipped.
        EXPECT_EQ(result.exitCode, 1) << result.output;
        const auto lines = Lines(result.output);
        // Three files and the summary. The test must stop on another count, because the checks
        // below index the lines.
        ASSERT_EQ(lines.size(), 4u) << result.output;
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(lines[0].rfind(c.words[0], 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind(c.words[1], 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find(c.words[2]), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2].rfind(c.words[3], 0), 0u) << lines[2];
        EXPECT_NE(lines[2].find(c.words[4]), std::string::npos) << lines[2];
        EXPECT_EQ(lines[3].rfind(c.words[5], 0), 0u) << lines[3];

        // --json: the same codes and English texts in every language, and no summary line.
        fs::remove(out / "a_H.mp4");
        // With a.mp4's output removed, this run again has one file done, one failed and one
        // skipped.
        const auto json = protect(c.environment, {"--json"});
        const auto objects = Lines(json.output);
        // The header, three files and a closing summary object make five, so index 2 is
        // missing.mp4 and index 3 is b.mp4.
        ASSERT_EQ(objects.size(), 5u) << json.output;  // the run's header first
        EXPECT_EQ(nlohmann::json::parse(objects[2]).at("reason_text"), "input cannot be read");
        EXPECT_EQ(nlohmann::json::parse(objects[3]).at("reason_text"), "output already complete");
        EXPECT_TRUE(nlohmann::json::parse(objects[4]).at("summary").get<bool>()) << json.output;
    }
}

}  // namespace
}  // namespace vorn
