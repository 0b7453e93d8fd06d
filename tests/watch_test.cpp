// vorn-cli watch with real inotify: files dropped every way a folder receives them are each
// protected exactly once, never while incomplete, and verify against their inputs; the watcher
// survives a kill, an event overflow and a peer on the same folder, and ends loudly when its
// folder goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "cli/folder_watch.h"
#include "cli/watch_names.h"
#include "settings/provisioning.h"
#include "testing/test_support.h"
#include "tests/cli_test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Polls `done` until it holds or `limit` passes; the limit is far above what a loaded machine needs.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A `vorn-cli watch --json` process; standard output and error go to files of their own. Killed
// if the test leaves it running.
class WatchProcess {
public:
    WatchProcess(const fs::path& scratch, const std::string& label, const fs::path& out,
                 const std::vector<std::string>& extra)
        : m_log(scratch / (label + ".log")), m_errors(scratch / (label + ".err")) {
        std::vector<std::string> args = test::CliCommandLine("watch", {"--json", "--out", out.string()});
        args.insert(args.end(), extra.begin(), extra.end());
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(::open(m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600), 1);
            ::dup2(::open(m_errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600), 2);
            std::vector<char*> argv;
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~WatchProcess() {
        if (m_pid > 0) Signal(SIGKILL), Wait();
    }
    void Signal(int signal) const { ::kill(m_pid, signal); }
    // The exit code, or -1 when a signal ended it.
    int Wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Whether it ended by itself within `limit`.
    bool Ends(std::chrono::seconds limit) {
        return WaitUntil([&] {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
            m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
            return true;
        }, limit);
    }
    int Code() const { return m_code; }
    // The file lines written so far (the summary left out).
    std::vector<Json> Files() const {
        std::vector<Json> files;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);) {
            const Json object = Json::parse(line, nullptr, false);
            if (object.is_object() && !object.contains("summary")) files.push_back(object);
        }
        return files;
    }
    std::string Errors() const {
        const auto bytes = test::ReadFile(m_errors);
        return std::string(bytes.begin(), bytes.end());
    }
    std::string Log() const {
        const auto bytes = test::ReadFile(m_log);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    fs::path m_log, m_errors;
    pid_t m_pid = -1;
    int m_code = -2;
};

// Statuses by input file name, over the lines of several runs or watchers.
std::map<std::string, std::vector<std::string>> StatusesByName(const std::vector<std::vector<Json>>& runs) {
    std::map<std::string, std::vector<std::string>> statuses;
    for (const auto& lines : runs) {
        for (const auto& line : lines) statuses[fs::path(line["input"].get<std::string>()).filename()].push_back(line["status"]);
    }
    return statuses;
}

size_t CountDone(const std::vector<Json>& lines) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const Json& l) { return l["status"] == "done"; }));
}

class Watch : public ::testing::Test {
protected:
    void SetUp() override {
        test::InstallDevelopmentKeys();
        fs::create_directories(m_in);
        fs::create_directories(m_out);
        fs::create_directories(m_staging);
    }
    std::vector<uint8_t> Content(const std::string& name, size_t size = 3000) const {
        return test::RandomBytes(size + name.size(), static_cast<uint32_t>(std::hash<std::string>{}(name)));
    }
    // Every output in the output tree decrypts to its input's content, and nothing else is there.
    void ExpectOutputsOf(const std::map<std::string, std::vector<uint8_t>>& inputs) const {
        static const Key256 contentKey = test::StandardContentKey();
        std::set<std::string> outputs;
        for (const auto& entry : fs::recursive_directory_iterator(m_out)) {
            if (entry.is_regular_file()) outputs.insert(fs::relative(entry.path(), m_out).string());
        }
        std::set<std::string> expected;
        for (const auto& [relative, content] : inputs) {
            const fs::path input(relative);
            const std::string output = (input.parent_path() / (input.stem().string() + "_H" + input.extension().string())).string();
            expected.insert(output);
            if (outputs.count(output) == 0) continue;
            EXPECT_EQ(test::DecryptProtectedContent(test::ReadFile(m_out / output), contentKey, InstalledBuiltinKeys().standard),
                      content) << output;
        }
        EXPECT_EQ(outputs, expected);  // none missing, no temporary file or stray output left
    }
    // `vorn-cli verify` of one output against its input.
    void ExpectVerifies(const std::string& relativeInput) const {
        const fs::path input(relativeInput);
        const fs::path output = m_out / input.parent_path() / (input.stem().string() + "_H" + input.extension().string());
        const auto result = test::RunCli(test::CliArgs("verify", {"--source",
                                                             (m_in / input).string(), output.string()}));
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }

    test::ScratchFolder m_folder;
    fs::path m_in = m_folder / "in";
    fs::path m_out = m_folder / "out";
    fs::path m_staging = m_folder / "staging";  // same file system, outside the watched folder
};

TEST(WatchNames, NeverTakesHiddenTemporaryOrPartialDownloadNames) {
    for (const char* name : {".hidden.mp4", ".Ab3dE5fG.vorn-partial", "clip.mp4.part", "clip.MP4.crdownload",
                             "clip.mp4.download", "clip.mp4.partial", "clip.mp4.!qB", "clip.mp4~", "clip.tmp"}) {
        EXPECT_TRUE(cli::IsNeverTakenName(name)) << name;
    }
    for (const char* name : {"clip.mp4", "part", "clip.partition.mp4", "a"}) EXPECT_FALSE(cli::IsNeverTakenName(name)) << name;
}

TEST_F(Watch, ThousandFilesByCopyByMoveAndIntoANewSubfolderAreEachProtectedOnce) {
    // Some there before the start, the rest while it watches.
    std::map<std::string, std::vector<uint8_t>> inputs;
    for (int i = 0; i < 50; ++i) {
        const std::string name = "before" + std::to_string(i) + ".mp4";
        inputs[name] = Content(name);
        test::WriteFile(m_in / name, inputs[name]);
    }
    WatchProcess watcher(m_folder.Path(), "watch", m_out, {"--recursive", "--settle", "0.5", m_in.string()});
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 50; })) << watcher.Errors();
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "f" + std::to_string(i) + ".mp4";
        const std::string relative = i % 3 == 2 ? "new/deeper/" + name : name;
        inputs[relative] = Content(name, 1000 + static_cast<size_t>(i) * 37);
        if (i % 3 == 0) {
            test::WriteFile(m_in / relative, inputs[relative]);
        } else if (i % 3 == 1) {
            test::WriteFile(m_staging / name, inputs[relative]);
            fs::rename(m_staging / name, m_in / relative);
        } else {
            // The folder is made and filled before the watcher can have followed it.
            fs::create_directories(m_in / "new" / "deeper");
            test::WriteFile(m_in / relative, inputs[relative]);
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) >= 1050; }, 180s)) << CountDone(watcher.Files());
    watcher.Signal(SIGTERM);
    EXPECT_EQ(watcher.Wait(), 0) << watcher.Errors();
    for (const auto& [name, statuses] : StatusesByName({watcher.Files()})) {
        EXPECT_EQ(statuses, std::vector<std::string>{"done"}) << name;
    }
    ExpectOutputsOf(inputs);
    for (const char* sample : {"before0.mp4", "f0.mp4", "f1.mp4", "new/deeper/f2.mp4", "new/deeper/f998.mp4"}) {
        ExpectVerifies(sample);
    }
}

TEST_F(Watch, NothingIsTakenWhileBeingWrittenOrUnderADownloadName) {
    WatchProcess watcher(m_folder.Path(), "watch", m_out, {"--settle", "0.5", m_in.string()});
    ASSERT_TRUE(WaitUntil([&] { return watcher.Errors().find("watching") != std::string::npos; }));
    // A slow writer: four pieces over 3 s, quiet longer than the settle time between them.
    const auto slow = Content("slow.mov", 400000);
    const auto download = Content("clip.mp4", 200000);
    {
        std::ofstream writer(m_in / "slow.mov", std::ios::binary);
        std::ofstream partial(m_in / "clip.mp4.part", std::ios::binary);
        for (size_t piece = 0; piece < 4; ++piece) {
            const size_t begin = piece * slow.size() / 4, end = (piece + 1) * slow.size() / 4;
            writer.write(reinterpret_cast<const char*>(slow.data() + begin), static_cast<std::streamsize>(end - begin));
            writer.flush();
            const size_t dBegin = piece * download.size() / 4, dEnd = (piece + 1) * download.size() / 4;
            partial.write(reinterpret_cast<const char*>(download.data() + dBegin), static_cast<std::streamsize>(dEnd - dBegin));
            partial.flush();
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(watcher.Files().empty()) << watcher.Log();
        }
    }
    fs::rename(m_in / "clip.mp4.part", m_in / "clip.mp4");
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 2; })) << watcher.Log() << watcher.Errors();
    watcher.Signal(SIGINT);
    EXPECT_EQ(watcher.Wait(), 0);
    EXPECT_EQ(watcher.Files().size(), 2u) << watcher.Log();
    ExpectOutputsOf({{"slow.mov", slow}, {"clip.mp4", download}});
    ExpectVerifies("slow.mov");
    ExpectVerifies("clip.mp4");
}

TEST_F(Watch, KilledAndRestartedMidStreamMakesEveryFileOnceAndLeavesNothing) {
    std::map<std::string, std::vector<uint8_t>> inputs;
    auto drop = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const std::string name = "k" + std::to_string(i) + ".wav";
            inputs[name] = Content(name, i % 10 == 0 ? (3 << 20) : 20000);  // some long enough to be caught in hand
            test::WriteFile(m_staging / name, inputs[name]);
            fs::rename(m_staging / name, m_in / name);
        }
    };
    std::vector<Json> first;
    {
        WatchProcess watcher(m_folder.Path(), "first", m_out, {"--settle", "0.2", m_in.string()});
        drop(0, 150);
        ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) >= 20; })) << watcher.Errors();
        watcher.Signal(SIGKILL);
        watcher.Wait();
        first = watcher.Files();
    }
    drop(150, 200);
    WatchProcess again(m_folder.Path(), "again", m_out, {"--settle", "0.2", m_in.string()});
    // Every name has a line from one of the two runs (the restart reports the files the first one
    // finished as skipped, so counting lines would run ahead of the files).
    ASSERT_TRUE(WaitUntil([&] { return StatusesByName({first, again.Files()}).size() >= 200; }, 120s)) << again.Errors();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0) << again.Errors();
    // Made once: a file the kill caught in hand, or whose line it cut off, is made or skipped by the restart.
    for (const auto& [name, statuses] : StatusesByName({first, again.Files()})) {
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "done"), statuses[0] == "done" ? 1 : 0) << name;
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "failed"), 0) << name;
    }
    EXPECT_EQ(StatusesByName({first, again.Files()}).size(), 200u);
    ExpectOutputsOf(inputs);  // also: the killed run's temporary files are gone
}

TEST_F(Watch, AWatchedFolderRemovedEndsTheWatcherWithAnError) {
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--poll", "0.2"}}) {
        const fs::path gone = m_folder / "gone";
        fs::create_directories(gone / "sub");
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"--recursive", gone.string()});
        WatchProcess watcher(m_folder.Path(), "gone" + std::to_string(mode.size()), m_out, args);
        ASSERT_TRUE(WaitUntil([&] { return watcher.Errors().find("watching") != std::string::npos; }));
        fs::remove_all(gone);
        ASSERT_TRUE(watcher.Ends(30s)) << "still running after its folder went";
        EXPECT_EQ(watcher.Code(), 1);
        EXPECT_NE(watcher.Errors().find("the watched folder " + gone.string()), std::string::npos) << watcher.Errors();
    }
}

TEST_F(Watch, PollingTakesFilesInotifyWouldNotReport) {
    // Polling looks at the folder itself, so it is tested on a local one.
    WatchProcess watcher(m_folder.Path(), "poll", m_out, {"--poll", "0.3", "--settle", "0.5", "--recursive", m_in.string()});
    ASSERT_TRUE(WaitUntil([&] { return watcher.Errors().find("watching") != std::string::npos; }));
    std::map<std::string, std::vector<uint8_t>> inputs;
    for (int i = 0; i < 40; ++i) {
        const std::string relative = (i % 2 ? "sub/p" : "p") + std::to_string(i) + ".mp4";
        inputs[relative] = Content(relative, 5000);
        fs::create_directories((m_in / relative).parent_path());
        test::WriteFile(m_in / relative, inputs[relative]);
    }
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 40; })) << watcher.Log() << watcher.Errors();
    // A file replaced after it was done is made again.
    inputs["p0.mp4"] = Content("p0 second take", 6000);
    test::WriteFile(m_staging / "p0.mp4", inputs["p0.mp4"]);
    fs::rename(m_staging / "p0.mp4", m_in / "p0.mp4");
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 41; })) << watcher.Log();
    watcher.Signal(SIGHUP);
    EXPECT_EQ(watcher.Wait(), 0);
    ExpectOutputsOf(inputs);
    ExpectVerifies("p0.mp4");
}

TEST_F(Watch, TwoWatchersOnOneFolderProtectEachFileOnceAndTheOtherSkipsIt) {
    // As two machines on a shared folder: both look at it by polling.
    WatchProcess one(m_folder.Path(), "one", m_out, {"--poll", "0.2", "--settle", "0.3", m_in.string()});
    WatchProcess two(m_folder.Path(), "two", m_out, {"--poll", "0.2", "--settle", "0.3", m_in.string()});
    std::map<std::string, std::vector<uint8_t>> inputs;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "s" + std::to_string(i) + ".mp4";
        inputs[name] = Content(name, i % 25 == 0 ? (1 << 20) : 8000);
        test::WriteFile(m_staging / name, inputs[name]);
        fs::rename(m_staging / name, m_in / name);
    }
    ASSERT_TRUE(WaitUntil([&] { return one.Files().size() >= 150 && two.Files().size() >= 150; }, 120s))
        << one.Files().size() << " " << two.Files().size();
    one.Signal(SIGTERM), two.Signal(SIGTERM);
    EXPECT_EQ(one.Wait(), 0) << one.Errors();
    EXPECT_EQ(two.Wait(), 0) << two.Errors();
    for (const auto& [name, statuses] : StatusesByName({one.Files(), two.Files()})) {
        std::multiset<std::string> seen(statuses.begin(), statuses.end());
        EXPECT_EQ(seen, (std::multiset<std::string>{"done", "skipped"})) << name;
    }
    ExpectOutputsOf(inputs);
}

// In process, against the watcher itself: an event queue overflow, put in through the seam,
// leads to a full look at every folder, so that the events it lost lose no file.
TEST_F(Watch, AnOverflowRescansAndLosesNoFile) {
    cli::WatchSettings settings;
    settings.roots = {m_in.string()};
    settings.recursive = true;
    settings.settle = 100ms;
    cli::FolderWatch watch(settings);
    ASSERT_TRUE(watch.Start()) << watch.Error();
    bool overflowed = false;
    watch.SetEventFilter([&](std::vector<cli::WatchEvent>& events) {
        if (overflowed || events.empty()) return;
        events = {{-1, IN_Q_OVERFLOW, ""}};  // every event read so far is lost
        overflowed = true;
    });
    std::set<std::string> expected;
    fs::create_directories(m_in / "sub");
    for (int i = 0; i < 300; ++i) {
        const fs::path path = m_in / (i % 2 ? "sub" : "") / ("o" + std::to_string(i) + ".mp4");
        test::WriteFile(path, Content(path.filename(), 100));
        expected.insert(path.lexically_normal().string());
    }
    std::set<std::string> taken;
    ASSERT_TRUE(WaitUntil([&] {
        EXPECT_TRUE(watch.Step(-1, 100ms)) << watch.Error();
        for (const auto& file : watch.TakeSettled()) {
            EXPECT_TRUE(taken.insert(fs::path(file.path).lexically_normal().string()).second) << file.path;
            watch.Finished(file.path, file.root, file.state);
        }
        return taken.size() >= expected.size();
    }, 30s));
    EXPECT_TRUE(overflowed);
    EXPECT_EQ(taken, expected);
    // A file written in the followed subfolder after the rescan is still seen.
    test::WriteFile(m_in / "sub" / "late.mp4", Content("late", 10));
    ASSERT_TRUE(WaitUntil([&] {
        watch.Step(-1, 100ms);
        return !watch.TakeSettled().empty();
    }, 30s));
}

}  // namespace
}  // namespace vorn
