// vorn-cli protect --jobs: files protected at once give the outcomes, names and bytes they get one
// after another, each JSON line whole, and a stop ends every file in hand.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "tests/cli_test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::vector<std::string> ProtectArgs(const std::string& jobs, std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"--jobs", jobs, "--json"});
    return test::CliArgs("protect", extra);
}

// Input name -> (status, reason, output name); every line must be a whole JSON object.
struct Outcomes {
    std::map<std::string, std::vector<std::string>> files;
    Json summary;
};

Outcomes ReadOutcomes(const std::string& output) {
    Outcomes outcomes;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        Json object;
        try {
            object = Json::parse(line);
        } catch (const Json::parse_error&) {
            ADD_FAILURE() << "not a whole JSON line: " << line;
            continue;
        }
        if (object.contains("summary")) {
            outcomes.summary = object;
            continue;
        }
        if (object.contains("run")) continue;  // the run's header
        const auto name = [&](const char* key) {
            return object.at(key).is_string() ? fs::path(object.at(key).get<std::string>()).filename().string() : "";
        };
        // Keyed by the input's path below its folder: two inputs may share a name.
        const std::string input = object.at("input").get<std::string>();
        outcomes.files[input.substr(input.find("/lib/") == std::string::npos ? input.rfind('/') + 1 : input.find("/lib/") + 1)] = {object.at("status").get<std::string>(),
                                         object.at("reason").is_string() ? object.at("reason").get<std::string>() : "",
                                         name("output")};
    }
    return outcomes;
}

TEST(CliJobs, FilesAtOnceGiveTheOutcomesNamesAndBytesOfOneAfterAnother) {
    test::ScratchFolder folder;
    fs::create_directories(folder / "lib" / "sub");
    std::vector<std::string> inputs;
    // Two inputs of one name (named " (2)" whatever finishes first), large and small files,
    // one missing, one finished by an earlier run, one a protected file already.
    const std::vector<std::pair<std::string, size_t>> files = {
        {"lib/a.mp4", 3 << 20}, {"lib/sub/a.mp4", 5000}, {"lib/b.mp4", 100}, {"lib/c.mp4", (2 << 20) + 7},
        {"lib/d.mp4", 0},       {"lib/e.mp4", 64 * 1024}};
    for (const auto& [name, size] : files) {
        test::WriteFile(folder / name, test::RandomBytes(size, static_cast<uint32_t>(size + name.size())));
        inputs.push_back((folder / name).string());
    }
    inputs.push_back((folder / "lib/missing.mp4").string());
    const auto run = [&](const std::string& jobs) {
        const fs::path out = folder / ("out" + jobs);
        fs::create_directory(out);
        std::vector<std::string> first = {"--out", out.string(), inputs[2]};
        EXPECT_EQ(test::RunCli(ProtectArgs(jobs, first)).exitCode, 0);
        std::vector<std::string> args = {"--skip-done", "--out", out.string()};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.push_back((out / "b_H.mp4").string());  // a protected file as an input
        const auto result = test::RunCli(ProtectArgs(jobs, args));
        EXPECT_EQ(result.exitCode, 1) << result.output;
        return ReadOutcomes(result.output);
    };
    const Outcomes one = run("1"), two = run("2");
    EXPECT_EQ(two.files, one.files);
    EXPECT_EQ(two.files.size(), 8u);
    EXPECT_EQ(two.files.at("lib/missing.mp4")[0], "failed");
    EXPECT_EQ(two.files.at("lib/b.mp4")[0], "skipped");
    EXPECT_EQ(two.files.at("b_H.mp4")[1], "input-protected");
    EXPECT_EQ(two.files.at("lib/c.mp4")[0], "done");
    EXPECT_EQ(two.files.at("lib/sub/a.mp4")[2], "a (2)_H.mp4") << "names are given before any work";
    for (const char* key : {"files", "done", "failed", "skipped", "stopped", "bytes", "exit_code"}) {
        EXPECT_EQ(two.summary.value(key, -1), one.summary.value(key, -1)) << key;
    }
    EXPECT_EQ(two.summary.value("done", -1), 5);
    for (const auto& entry : fs::directory_iterator(folder / "out1")) {
        const auto name = entry.path().filename().string();
        EXPECT_EQ(test::ReadFile(entry.path()), test::ReadFile(folder / "out2" / name)) << name;
    }
}

// Standard error on a terminal: vorn-cli `args` with its standard error on a pseudo-terminal,
// standard output thrown away; what the terminal received.
std::string TerminalOutput(const std::vector<std::string>& args) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return "";
    }
    const std::string terminal = ::ptsname(master);
    const pid_t child = ::fork();
    if (child == 0) {
        const int slave = ::open(terminal.c_str(), O_RDWR);
        const int nowhere = ::open("/dev/null", O_WRONLY);
        if (slave < 0 || nowhere < 0 || ::dup2(slave, 2) < 0 || ::dup2(nowhere, 1) < 0) ::_exit(126);
        std::vector<char*> argv = {const_cast<char*>(test::CliPath())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(got));
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << received;
    return received;
}

// The live line on a terminal shows the percentage of the file it names: with files written at
// once, each name's percentages only grow and end at 100.
TEST(CliJobs, TheLiveLineShowsEachFilesOwnPercentage) {
    test::ScratchFolder folder;
    std::vector<std::string> inputs;
    for (const char* name : {"first.mp4", "second.mp4"}) {
        test::WriteFile(folder / name, test::RandomBytes(size_t{48} << 20, name[0]));
        inputs.push_back((folder / name).string());
    }
    std::vector<std::string> args = test::CliArgs("protect", {"--jobs", "2", "--no-sync", "--out", folder.Path().string()});
    args.insert(args.end(), inputs.begin(), inputs.end());
    const std::string received = TerminalOutput(args);
    std::map<std::string, std::vector<int>> percentages;
    const std::regex live("\r(?:\x1b\\[K)? *([0-9]+)% [^\r\n]*/([a-z]+\\.mp4)");
    for (auto match = std::sregex_iterator(received.begin(), received.end(), live); match != std::sregex_iterator();
         ++match) {
        percentages[(*match)[2]].push_back(std::stoi((*match)[1]));
    }
    ASSERT_EQ(percentages.size(), 2u) << received;
    for (const auto& [name, seen] : percentages) {
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << name << " went back: " << ::testing::PrintToString(seen);
        EXPECT_EQ(seen.back(), 100) << name;
    }
}


// Every file of a group stays open until the group is committed: with few descriptors allowed,
// the groups shrink instead of the last files of each failing to be created.
TEST(CliJobs, FewDescriptorsAllowedStillProtectEveryFile) {
    test::ScratchFolder folder;
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "out");
    std::vector<std::string> args = {"--out", (folder / "out").string()};
    for (int i = 0; i < 400; ++i) {
        const fs::path input = folder / "in" / ("f" + std::to_string(i) + ".mp4");
        test::WriteFile(input, test::RandomBytes(4096, static_cast<uint32_t>(i)));
        args.push_back(input.string());
    }
    std::vector<std::string> shell = {"-c", "ulimit -n 128 && exec \"$0\" \"$@\"", VORN_CLI_PATH};
    for (const auto& arg : ProtectArgs("4", args)) shell.push_back(arg);
    const auto result = test::RunProgram("/bin/sh", shell);
    EXPECT_EQ(result.exitCode, 0) << result.output.substr(0, 2000);
    const Outcomes outcomes = ReadOutcomes(result.output);
    EXPECT_EQ(outcomes.summary.value("done", -1), 400);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "out"), fs::directory_iterator{}), 400);
}

// Out of descriptors, a file fails for that reason, not as an unreadable input or an unwritable
// output. With 8 workers a limit of 16 failed files in only two runs of three here; 12 failed some
// in every one of hundreds of runs on a quiet machine, and in all but one of 200 with both cores
// kept busy, when the workers ran nearly one after another: a few runs make that case moot. Files
// of 256 KiB keep each worker's input and output open long enough for the workers to overlap.
TEST(CliJobs, RunningOutOfDescriptorsIsTheReasonGiven) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The sanitizers' runtime opens pipes of its own for its checks (UBSan's vptr check among
    // them), and reports a fault when it cannot: no run of the program is possible at this limit.
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
#endif
    test::ScratchFolder folder;
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "out");
    std::vector<std::string> args = {"--out", (folder / "out").string()};
    for (int i = 0; i < 40; ++i) {
        const fs::path input = folder / "in" / ("f" + std::to_string(i) + ".mp4");
        test::WriteFile(input, test::RandomBytes(256 << 10, static_cast<uint32_t>(i)));
        args.push_back(input.string());
    }
    std::vector<std::string> shell = {"-c", "ulimit -n 12 && exec \"$0\" \"$@\"", VORN_CLI_PATH};
    for (const auto& arg : ProtectArgs("8", args)) shell.push_back(arg);
    int failed = 0;
    for (int run = 0; run < 5 && failed == 0; ++run) {
        const auto result = test::RunProgram("/bin/sh", shell);
        const Outcomes outcomes = ReadOutcomes(result.output);
        ASSERT_EQ(outcomes.files.size(), 40u) << result.output.substr(0, 2000);
        for (const auto& [input, outcome] : outcomes.files) {
            if (outcome[0] != "failed") continue;
            ++failed;
            EXPECT_EQ(outcome[1], "too-many-open-files") << input;
        }
        EXPECT_EQ(result.exitCode, failed > 0 ? 1 : 0);
    }
    EXPECT_GT(failed, 0) << "every file fitted in 12 descriptors, run after run";
}

TEST(CliJobs, AStopEndsEveryFileInHand) {
    test::ScratchFolder folder;
    const fs::path out = folder / "out";
    fs::create_directory(out);
    for (const char* name : {"big1.bin", "big2.bin"}) {
        test::WriteFile(folder / name, {});
        fs::resize_file(folder / name, 2ull << 30);  // sparse: costs no disk
    }
    test::WriteFile(folder / "small.mp4", test::RandomBytes(1000, 3));
    const auto log = folder / "log";
    const pid_t child = test::StartProgram(
        VORN_CLI_PATH,
        test::CliArgs("protect", {"--jobs", "2", "--json", "--out", out.string(), (folder / "big1.bin").string(), (folder / "big2.bin").string(),
         (folder / "small.mp4").string()}),
        log);
    ASSERT_GT(child, 0);
    const int writing = test::WaitForFilesBeingWritten(out, 2);  // both big files at once
    ::kill(child, writing == 2 ? SIGTERM : SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(writing, 2) << "vorn-cli never wrote both files at once";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto bytes = test::ReadFile(log);
    const Outcomes outcomes = ReadOutcomes(std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(outcomes.files.at("big1.bin")[1], "stopped");
    EXPECT_EQ(outcomes.files.at("big2.bin")[1], "stopped");
    EXPECT_EQ(outcomes.files.at("small.mp4")[1], "not-started");
    EXPECT_EQ(outcomes.summary.value("stopped", -1), 3);
    EXPECT_TRUE(fs::is_empty(out)) << "every file in hand is dropped";
}

}  // namespace
}  // namespace vorn
