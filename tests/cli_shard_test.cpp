// One list over many runs: --shard shares it out, summary adds the runs' JSON lines up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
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
        } else if (!object.contains("summary") && !object.contains("run")) {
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

    // A file given twice (a glob that overlaps a name) is read once, at its first place: its lines
    // neither count twice nor come last again.
    const auto twice = RunCli({"summary", firstFile, secondFile, firstFile});
    EXPECT_EQ(twice.exitCode, 0) << twice.output;
    EXPECT_NE(twice.output.find("2 runs, 2 files: 1 done, 1 skipped, 0 failed, 0 stopped; 2100 bytes protected\n"),
              std::string::npos) << twice.output;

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
    EXPECT_NE(cut.output.find("1.jsonl:5: not a result line of protect --json"), std::string::npos) << cut.output;
    EXPECT_EQ(RunCli({"summary", (m_folder / "none.jsonl").string()}).exitCode, 2);
}

// The lines of a run as a task killed after `kept` of them leaves them.
std::string FirstLines(const std::string& output, size_t kept) {
    std::string text;
    for (const auto& line : test::Lines(output)) {
        if (kept-- == 0) break;
        text += line + "\n";
    }
    return text;
}

// A task killed after its first lines (an out-of-memory kill, a lost node) leaves a run with no
// summary object: the account says so and is not complete until a finished run of the same list
// takes its place; given the list, it names every input that no line names, for the next run.
TEST_F(CliShards, ARunThatEndedEarlyLeavesTheAccountIncomplete) {
    const auto whole = Protect("out", {"--jobs", "1"});
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    ASSERT_EQ(test::Lines(whole.output).size(), 9u) << whole.output;  // header, 7 inputs, summary
    const std::string killed = (m_folder / "killed.jsonl").string(), list = (m_folder / "list").string();
    WriteText(killed, FirstLines(whole.output, 2));

    const auto plain = RunCli({"summary", killed});
    EXPECT_EQ(plain.exitCode, 1) << plain.output;
    EXPECT_NE(plain.output.find("; 1 runs ended early; 7 inputs in no finished run\n"), std::string::npos)
        << plain.output;
    EXPECT_NE(plain.output.find("ended early " + killed + ":1: shard 1/1 of list "), std::string::npos)
        << plain.output;

    const auto named = RunCli({"summary", "--list", list, "-0", "--unfinished", killed});
    EXPECT_EQ(named.exitCode, 1) << named.output;
    std::vector<std::string> unreported;
    for (std::string rest = named.output; !rest.empty(); rest.erase(0, rest.find('\0') + 1)) {
        unreported.push_back(rest.substr(0, rest.find('\0')));
    }
    const auto reported = FileObjects(FirstLines(whole.output, 2));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(unreported.size(), 6u) << named.output;
    EXPECT_EQ(std::count(unreported.begin(), unreported.end(), reported[0]["input"].get<std::string>()), 0);
    // A name that is no UTF-8 is given exactly, as protect gives it.
    const std::string longer = (m_folder / "longer").string();
    WriteText(longer, m_list.str() + "odd\xff.mp4" + std::string(1, '\0'));
    const auto odd = RunCli({"summary", "--json", "--list", longer, "-0", killed});
    EXPECT_NE(odd.output.find("\"input_hex\":\"6f6464ff2e6d7034\",\"output\":null,\"status\":\"unreported\""),
              std::string::npos) << odd.output;

    // The same list run again takes its place; a run of another list does not.
    const std::string again = (m_folder / "again.jsonl").string();
    const auto resumed = Protect("out", {"--skip-done"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.output;
    WriteText(again, resumed.output);
    const auto both = RunCli({"summary", killed, again});
    EXPECT_EQ(both.exitCode, 0) << both.output;
    EXPECT_EQ(both.output, "2 runs, 7 files: 0 done, 7 skipped, 0 failed, 0 stopped; 0 bytes protected\n");
    WriteText(again, RunCli(test::CliArgs("protect", {"--json", "--skip-done", "--out", (m_folder / "out").string(),
                                                      (m_folder / "x/d.mp4").string()})).output);
    EXPECT_EQ(RunCli({"summary", killed, again}).exitCode, 1);

    // No run at all (a task that never started) proves nothing.
    WriteText(killed, "");
    const auto none = RunCli({"summary", killed});
    EXPECT_EQ(none.exitCode, 1) << none.output;
    EXPECT_NE(none.output.find("no run"), std::string::npos) << none.output;
}

// Every task must read the same list: one made again between two tasks' starts (a file added)
// gives runs of two lists, neither taken whole, and an input taken by no task; a shard that never
// ran is named too.
TEST_F(CliShards, ShardsOfDifferentListsOrAMissingShardAreNoWholeAccount) {
    const std::string list = (m_folder / "list").string();
    const auto first = Protect("out", {"--shard", "1/2"});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    test::WriteFile(m_folder / "x/added.mp4", test::RandomBytes(500, 9));
    WriteText(list, (m_folder / "x/added.mp4").string() + std::string(1, '\0') + m_list.str());
    const auto second = Protect("out", {"--shard", "2/2"});
    ASSERT_EQ(second.exitCode, 0) << second.output;
    const std::string one = (m_folder / "1.jsonl").string(), two = (m_folder / "2.jsonl").string();
    WriteText(one, first.output);
    WriteText(two, second.output);

    const auto mixed = RunCli({"summary", "--json", one, two});
    EXPECT_EQ(mixed.exitCode, 1) << mixed.output;
    Json counts;
    for (const auto& line : test::Lines(mixed.output)) {
        if (line.starts_with("{\"summary\":true")) counts = Json::parse(line);
    }
    EXPECT_EQ(counts["lists"], 2);
    EXPECT_EQ(counts["missing_shards"], 2);
    EXPECT_EQ(counts["exit_code"], 1);

    // Given the list as it is now, the inputs that no task took are named.
    const auto named = RunCli({"summary", "--list", list, "-0", one, two});
    EXPECT_EQ(named.exitCode, 1) << named.output;
    std::set<std::string> reported;
    for (const auto& object : FileObjects(first.output + second.output)) reported.insert(object["input"]);
    std::istringstream entries(m_list.str());
    std::string unreported;
    for (std::string path; std::getline(entries, path, '\0');) {
        if (!reported.count(path)) unreported += "unreported " + path + "\n";
    }
    const std::string added = (m_folder / "x/added.mp4").string();
    if (!reported.count(added)) unreported = "unreported " + added + "\n" + unreported;
    ASSERT_FALSE(unreported.empty());
    EXPECT_NE(named.output.find("never ran: shard 1/2 of list "), std::string::npos) << named.output;
    EXPECT_NE(RunCli({"summary", one, two}).output.find("; runs of 2 different lists\n"), std::string::npos);
    EXPECT_NE(named.output.find(unreported), std::string::npos) << named.output;

    // One list, shards 1 and 3 of 3.
    WriteText(list, m_list.str());
    WriteText(one, Protect("out", {"--shard", "1/3", "--skip-done"}).output);
    WriteText(two, Protect("out", {"--shard", "3/3", "--skip-done"}).output);
    const auto gap = RunCli({"summary", one, two});
    EXPECT_EQ(gap.exitCode, 1) << gap.output;
    EXPECT_NE(gap.output.find("; 1 shards never ran; 2 inputs in no finished run\nnever ran: shard 2/3 of list "),
              std::string::npos) << gap.output;
}

// Lines that are no result (other tools' objects, a number, null, a field of another kind) are
// named and left out, never the end of the account; the counts come first, the failures after.
TEST_F(CliShards, SummaryNamesForeignLinesAndGivesTheCountsFirst) {
    const std::string missing = (m_folder / "missing.mp4").string();
    const auto run = RunCli(test::CliArgs("protect", {"--json", "--out", (m_folder / "out").string(),
                                                      (m_folder / "x/d.mp4").string(), missing}));
    ASSERT_EQ(run.exitCode, 1) << run.output;
    const std::string results = (m_folder / "r.jsonl").string();
    // A header asking for more places than any run has.
    const std::string hugeHeader = "{\"run\":\"0123456789abcdef\",\"list\":\"" + std::string(64, 'a') +
                                    "\",\"paths\":99999999999999,\"shard\":\"1/1\"}";
    WriteText(results, run.output);
    const auto account = RunCli({"summary", results});
    EXPECT_EQ(account.exitCode, 1);
    EXPECT_EQ(account.output, "1 runs, 2 files: 1 done, 0 skipped, 1 failed, 0 stopped; 2000 bytes protected\n"
                              "failed " + missing + ": input-unreadable\n");

    for (const char* foreign : {"{\"summary\":\"yes\"}", "{\"summary\":null}", "{\"summary\":1}", "5", "null",
                                "\"text\"", "[1]", "{\"input\":7,\"status\":\"done\"}",
                                "{\"run\":\"x\",\"list\":\"y\",\"paths\":1,\"shard\":\"1/1\"}",
                                hugeHeader.c_str()}) {
        SCOPED_TRACE(foreign);
        WriteText(results, run.output + foreign + "\n");
        const auto withForeign = RunCli({"summary", results});
        EXPECT_EQ(withForeign.exitCode, 1);
        EXPECT_NE(withForeign.output.find("r.jsonl:5: not a result line of protect --json (left out)\n"),
                  std::string::npos) << withForeign.output;
        EXPECT_NE(withForeign.output.find("1 runs, 2 files: 1 done, 0 skipped, 1 failed, 0 stopped;"),
                  std::string::npos) << withForeign.output;
    }
}

}  // namespace
}  // namespace vorn
