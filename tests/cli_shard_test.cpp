// One list over many runs: --shard shares it out, summary adds the runs' JSON lines up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testing/test_support.h"
#include "tests/cli_test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::RunCli;

// The per-file objects of a --json run's output (the summary line left out).
std::vector<Json> FileObjects(const std::string& output) {
    std::vector<Json> objects;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        const Json object = Json::parse(line, nullptr, false);
        if (object.is_discarded()) {
            ADD_FAILURE() << "not a JSON line: " << line;
        } else if (!object.contains("summary")) {
            objects.push_back(object);
        }
    }
    return objects;
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class CliShards : public ::testing::Test {
protected:
    // Two folders with a file of one name each, an output beside its source (a protected file,
    // which takes no part), and a few more.
    void SetUp() override {
        for (const char* name : {"x/clip.mp4", "y/clip.mp4", "x/a.mp4", "y/b c.mp4", "x/d.mp4", "y/e.mp4"}) {
            fs::create_directories((m_folder / name).parent_path());
            test::WriteFile(m_folder / name, test::RandomBytes(2000, name[2]));
            m_list << (m_folder / name).string() << '\0';
        }
        ASSERT_EQ(RunCli(test::CliArgs("protect", {(m_folder / "x/a.mp4").string()})).exitCode, 0);
        m_list << (m_folder / "x/a_H.mp4").string() << '\0';
        WriteText(m_folder / "list", m_list.str());
        fs::create_directory(m_folder / "out");
    }
    test::RunResult Protect(const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--out", (m_folder / out).string(), "--inputs-from",
                                         (m_folder / "list").string(), "-0", "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCli(test::CliArgs("protect", args));
    }
    test::ScratchFolder m_folder;
    std::ostringstream m_list;
};

// Whatever the number of shards, each input is made by exactly one of them, under the name one
// run of the whole list gives it, and the protected file is reported by one shard only.
TEST_F(CliShards, ShardsOfAListMakeEachInputOnceUnderItsOneRunName) {
    fs::create_directory(m_folder / "whole");
    const auto whole = Protect("whole", {});
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    std::map<std::string, std::string> expected;  // input -> output's file name, or the status
    for (const auto& object : FileObjects(whole.output)) {
        expected[object["input"]] = object["output"].is_null() ? object["status"].get<std::string>()
                                                               : fs::path(object["output"].get<std::string>()).filename().string();
    }
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(expected[(m_folder / "y/clip.mp4").string()], "clip (2)_H.mp4");
    EXPECT_EQ(expected[(m_folder / "x/a_H.mp4").string()], "skipped");

    for (int count : {2, 3, 7}) {
        SCOPED_TRACE(std::to_string(count) + " shards");
        fs::remove_all(m_folder / "out");
        fs::create_directory(m_folder / "out");
        std::map<std::string, std::string> together;
        for (int index = 1; index <= count; ++index) {
            const auto shard = Protect("out", {"--shard", std::to_string(index) + "/" + std::to_string(count)});
            ASSERT_EQ(shard.exitCode, 0) << shard.output;
            for (const auto& object : FileObjects(shard.output)) {
                const std::string value = object["output"].is_null()
                                              ? object["status"].get<std::string>()
                                              : fs::path(object["output"].get<std::string>()).filename().string();
                EXPECT_TRUE(together.emplace(object["input"], value).second) << object;
                EXPECT_NE(object["status"], "failed") << object;
            }
        }
        EXPECT_EQ(together, expected);
    }
}

// A run and the run that resumed it add up; the order of the files decides which line is last.
TEST_F(CliShards, SummaryCountsEachInputOnceByItsLastLine) {
    const std::string missing = (m_folder / "late\nname.mp4").string();
    const auto first = RunCli(test::CliArgs("protect", {"--json", "--out", (m_folder / "out").string(),
                                                        (m_folder / "x/d.mp4").string(), missing}));
    ASSERT_EQ(first.exitCode, 1) << first.output;
    test::WriteFile(missing, test::RandomBytes(100, 1));
    const auto second = RunCli(test::CliArgs("protect", {"--json", "--skip-done", "--out", (m_folder / "out").string(),
                                                         (m_folder / "x/d.mp4").string(), missing}));
    ASSERT_EQ(second.exitCode, 0) << second.output;
    const std::string firstFile = (m_folder / "1.jsonl").string(), secondFile = (m_folder / "2.jsonl").string();
    WriteText(firstFile, first.output);
    WriteText(secondFile, second.output);

    const auto inOrder = RunCli({"summary", firstFile, secondFile});
    EXPECT_EQ(inOrder.exitCode, 0);
    EXPECT_EQ(inOrder.output, "2 runs, 2 files: 1 done, 1 skipped, 0 failed, 0 stopped; 2100 bytes protected\n");

    const auto backwards = RunCli({"summary", "--json", secondFile, firstFile});
    EXPECT_EQ(backwards.exitCode, 1);
    const auto objects = FileObjects(backwards.output);
    ASSERT_EQ(objects.size(), 1u) << backwards.output;
    EXPECT_EQ(objects[0]["input"], missing);
    EXPECT_EQ(objects[0]["reason"], "input-unreadable");

    const auto unfinished = RunCli({"summary", "--unfinished", "-0", secondFile, firstFile});
    EXPECT_EQ(unfinished.exitCode, 1);
    EXPECT_EQ(unfinished.output, missing + std::string(1, '\0'));
    const auto withoutNul = RunCli({"summary", "--unfinished", secondFile, firstFile});
    EXPECT_EQ(withoutNul.exitCode, 2);
    EXPECT_NE(withoutNul.output.find("holds a newline: list it with -0"), std::string::npos) << withoutNul.output;

    WriteText(firstFile, first.output + "{\"input\":\"cut sh");
    const auto cut = RunCli({"summary", firstFile, secondFile});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.output.find("1.jsonl:4: not a result line of protect --json"), std::string::npos) << cut.output;
    EXPECT_EQ(RunCli({"summary", (m_folder / "none.jsonl").string()}).exitCode, 2);
}

}  // namespace
}  // namespace vorn
