// vorn-cli watch with real inotify: files dropped every way a folder receives them are each
// protected exactly once, never while incomplete, and verify against their inputs; the watcher
// survives a kill, an event overflow and a peer on the same folder, and ends loudly when its
// folder goes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "cli/folder_watch.h"
#include "cli/watch_names.h"
#include "engine/partial_file.h"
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

// How a watcher is started: as another user (a service's), on one core (its jobs then run one
// after the other, in order).
struct Spawn {
    std::optional<uid_t> user;
    bool oneCore = false;
};

// The user a watcher runs as when what it may not read matters: nobody when the tests run as
// root (root reads every folder and may take a lease on any file), else the tests' own user.
// The scratch tree is given to that user.
std::optional<uid_t> Unprivileged(const fs::path& scratch) {
    if (::geteuid() != 0) return std::nullopt;
    constexpr uid_t kNobody = 65534;
    for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
        EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
    EXPECT_EQ(::chown(scratch.c_str(), kNobody, kNobody), 0);
    return kNobody;
}

// A `vorn-cli watch --json` process; standard output and error go to files of their own. Killed
// if the test leaves it running.
class WatchProcess {
public:
    WatchProcess(const fs::path& scratch, const std::string& label, const fs::path& out,
                 const std::vector<std::string>& extra, Spawn spawn = {})
        : m_log(scratch / (label + ".log")), m_errors(scratch / (label + ".err")) {
        std::vector<std::string> args = test::CliCommandLine("watch", {"--json", "--out", out.string()});
        args.insert(args.end(), extra.begin(), extra.end());
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(::open(m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600), 1);
            ::dup2(::open(m_errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600), 2);
            if (spawn.oneCore) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(0, &one);
                if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(126);
            }
            if (spawn.user && (::setgroups(0, nullptr) != 0 || ::setgid(*spawn.user) != 0 || ::setuid(*spawn.user) != 0)) {
                ::_exit(126);
            }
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
    // The file lines written so far (the summary and folder lines left out).
    std::vector<Json> Files() const { return Objects([](const Json& o) { return o.contains("input"); }); }
    std::vector<Json> Folders() const { return Objects([](const Json& o) { return o.contains("folder"); }); }
    std::vector<Json> Summaries() const { return Objects([](const Json& o) { return o.contains("summary"); }); }
    std::string Errors() const {
        const auto bytes = test::ReadFile(m_errors);
        return std::string(bytes.begin(), bytes.end());
    }
    std::string Log() const {
        const auto bytes = test::ReadFile(m_log);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::vector<Json> Objects(const std::function<bool(const Json&)>& wanted) const {
        std::vector<Json> objects;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);) {
            const Json object = Json::parse(line, nullptr, false);
            if (object.is_object() && wanted(object)) objects.push_back(object);
        }
        return objects;
    }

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

// `vorn-cli verify` of `output` against `input`.
void VerifiesAgainst(const std::string& input, const fs::path& output) {
    const auto result = test::RunCli(test::CliArgs("verify", {"--source", input, output.string()}));
    EXPECT_EQ(result.exitCode, 0) << output << ": " << result.output;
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
    // The watcher in this process, over the input folder and those below, with a short settle time.
    cli::WatchSettings InProcessSettings() const {
        cli::WatchSettings settings;
        settings.roots = {m_in.string()};
        settings.recursive = true;
        settings.settle = 100ms;
        return settings;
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

TEST_F(Watch, FilesLandingWhileABatchWorksAreReportedOnceAndAStopDropsOnlyWhatIsInHand) {
    // One core: the jobs run one after the other, so the stop finds most of them waiting.
    WatchProcess watcher(m_folder.Path(), "watch", m_out, {"--settle", "0", m_in.string()}, {std::nullopt, true});
    ASSERT_TRUE(WaitUntil([&] { return watcher.Errors().find("watching") != std::string::npos; }));
    std::map<std::string, std::vector<uint8_t>> inputs;
    auto stage = [&](const std::string& prefix, int count, size_t size) {
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i) + ".mp4";
            inputs[name] = Content(name, size);
            test::WriteFile(m_staging / name, inputs[name]);
        }
    };
    // Moved in all at once, faster than the watcher can protect them.
    auto land = [&](const std::string& prefix, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i) + ".mp4";
            fs::rename(m_staging / name, m_in / name);
        }
    };
    stage("a", 30, 20000);
    stage("b", 8, 32 << 20);  // long enough that the stop comes before the last of them is done
    land("a", 30);
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) >= 1; })) << watcher.Errors();
    land("b", 8);  // while the batch works
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) >= 31; })) << watcher.Errors();
    watcher.Signal(SIGTERM);
    EXPECT_EQ(watcher.Wait(), 0) << watcher.Errors();

    const auto lines = watcher.Files();
    std::map<std::string, std::vector<uint8_t>> made;
    size_t stopped = 0;
    for (const auto& [name, statuses] : StatusesByName({lines})) {
        ASSERT_EQ(statuses.size(), 1u) << name;
        if (statuses[0] == "done") {
            made[name] = inputs[name];
        } else {
            EXPECT_EQ(statuses[0], "stopped") << name;
            ++stopped;
        }
    }
    EXPECT_GT(stopped, 0u);
    // A file the stop came before it was taken has no line, and no output.
    const auto summaries = watcher.Summaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0]["files"], lines.size());
    EXPECT_EQ(summaries[0]["done"], made.size());
    EXPECT_EQ(summaries[0]["stopped"], stopped);
    ExpectOutputsOf(made);  // the file in hand left nothing behind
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
        for (const auto& line : test::Lines(watcher.Errors())) EXPECT_TRUE(line.starts_with("vorn-cli: ")) << line;
    }
}

// What is given is checked before anything is watched: a folder that is missing or no folder,
// watched or output, is a usage error (exit 2), said as every message is, after "vorn-cli: ".
TEST_F(Watch, AFolderGivenThatCannotBeWatchedIsAUsageError) {
    test::WriteFile(m_folder / "file", {1});
    const struct {
        std::string out, watched, says;
    } cases[] = {
        {m_out.string(), (m_folder / "missing").string(), "vorn-cli: the watched folder " + (m_folder / "missing").string() + " does not exist\n"},
        {m_out.string(), (m_folder / "file").string(), "vorn-cli: the watched folder " + (m_folder / "file").string() + " is not a folder\n"},
        {(m_folder / "missing").string(), m_in.string(), "vorn-cli: the output folder " + (m_folder / "missing").string() + " does not exist\n"},
    };
    for (const auto& c : cases) {
        const auto result = test::RunCliWithin(20, test::CliArgs("watch", {"--out", c.out, c.watched}));
        EXPECT_EQ(result.exitCode, 2) << c.watched;
        EXPECT_EQ(result.output, c.says);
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
    // A file replaced after it was done (another file under its name) is made again, beside the
    // output of the file that went, which is not provably this one's.
    inputs["p0 (2).mp4"] = Content("p0 second take", 6000);
    test::WriteFile(m_staging / "p0.mp4", inputs["p0 (2).mp4"]);
    fs::rename(m_staging / "p0.mp4", m_in / "p0.mp4");
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 41; })) << watcher.Log();
    watcher.Signal(SIGHUP);
    EXPECT_EQ(watcher.Wait(), 0);
    ExpectOutputsOf(inputs);
    const auto verify = test::RunCli(test::CliArgs("verify", {"--source", (m_in / "p0.mp4").string(),
                                                              (m_out / "p0 (2)_H.mp4").string()}));
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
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
    cli::FolderWatch watch(InProcessSettings());
    ASSERT_TRUE(watch.Start()) << watch.Error();
    bool overflowed = false;
    watch.SetEventFilter([&](std::vector<cli::WatchEvent>& events) {
        if (overflowed || events.empty()) return;
        events = {{-1, platform::kOverflow, ""}};  // every event read so far is lost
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
        EXPECT_TRUE(watch.Step(nullptr, 100ms)) << watch.Error();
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
        watch.Step(nullptr, 100ms);
        return !watch.TakeSettled().empty();
    }, 30s));
}

// In process: a folder moved in over a followed (empty) one of the same name is followed anew,
// so that files that land in it later are still taken.
TEST_F(Watch, AFolderMovedInOverAFollowedOneIsFollowed) {
    fs::create_directories(m_in / "sub");
    cli::FolderWatch watch(InProcessSettings());
    ASSERT_TRUE(watch.Start()) << watch.Error();
    fs::create_directories(m_staging / "sub");
    test::WriteFile(m_staging / "sub" / "inside.mp4", Content("inside", 10));
    fs::rename(m_staging / "sub", m_in / "sub");
    std::set<std::string> taken;
    auto takeUntil = [&](const std::string& name) {
        return WaitUntil([&] {
            EXPECT_TRUE(watch.Step(nullptr, 100ms)) << watch.Error();
            for (const auto& file : watch.TakeSettled()) {
                taken.insert(fs::path(file.path).filename().string());
                watch.Finished(file.path, file.root, file.state);
            }
            return taken.count(name) > 0;
        }, 30s);
    };
    ASSERT_TRUE(takeUntil("inside.mp4"));
    test::WriteFile(m_in / "sub" / "later.mp4", Content("later", 10));
    EXPECT_TRUE(takeUntil("later.mp4"));
}

// An output never goes over a file this input did not make: a user's file at the output path is
// passed by with the next numbered name, the same whether it came in an earlier round or the
// same one, and a restart names and skips every output as before.
TEST_F(Watch, OutputsPassByAUsersFileWhicheverRoundItCameIn) {
    for (const bool sameRound : {false, true}) {
        SCOPED_TRACE(sameRound ? "same round" : "later round");
        const fs::path folder = m_folder / (sameRound ? "same" : "later");
        fs::create_directories(folder);
        const auto users = Content("users clip_H", 5000), clip = Content("clip", 7000);
        auto drop = [&](const std::string& name, const std::vector<uint8_t>& content) {
            test::WriteFile(m_staging / name, content);
            fs::rename(m_staging / name, folder / name);
        };
        const std::vector<std::string> args = {"--settle", "0.2", folder.string()};
        {
            if (sameRound) drop("clip.mp4", clip);
            drop("clip_H.mp4", users);
            WatchProcess watcher(m_folder.Path(), folder.filename().string() + "1", folder, args);
            ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == (sameRound ? 2u : 1u); })) << watcher.Errors();
            if (!sameRound) {
                drop("clip.mp4", clip);
                ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 2; })) << watcher.Log();
            }
            watcher.Signal(SIGTERM);
            EXPECT_EQ(watcher.Wait(), 0) << watcher.Errors();
        }
        EXPECT_EQ(test::ReadFile(folder / "clip_H.mp4"), users);
        const Key256 key = test::StandardContentKey();
        const auto standard = InstalledBuiltinKeys().standard;
        EXPECT_EQ(test::DecryptProtectedContent(test::ReadFile(folder / "clip (2)_H.mp4"), key, standard), clip);
        EXPECT_EQ(test::DecryptProtectedContent(test::ReadFile(folder / "clip_H_H.mp4"), key, standard), users);

        WatchProcess again(m_folder.Path(), folder.filename().string() + "2", folder, args);
        ASSERT_TRUE(WaitUntil([&] { return again.Files().size() == 2; })) << again.Errors();
        again.Signal(SIGTERM);
        EXPECT_EQ(again.Wait(), 0) << again.Errors();
        for (const auto& line : again.Files()) EXPECT_EQ(line["status"], "skipped") << line.dump();
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
    }
}

// An output folder that already holds another input's output (made by protect from a file
// elsewhere, or by a peer watching another folder): it stays, and the file landing goes to the
// next name. A user's file put at a stale output's path while the changed input is made again
// stays too: the output is checked as it is replaced, and the input goes to the next free name.
TEST_F(Watch, AnotherInputsOutputAndAUsersFilePutThereMeanwhileStay) {
    const fs::path elsewhere = m_folder / "elsewhere" / "clip.mp4";
    fs::create_directories(elsewhere.parent_path());
    test::WriteFile(elsewhere, Content("elsewhere", 4000));
    ASSERT_EQ(test::RunCli(test::CliArgs("protect", {"--out", m_out.string(), elsewhere.string()})).exitCode, 0);
    // The files being written named, so that the test sees a job in hand.
    ::setenv("VORN_NAMED_TEMPORARY_FILES", "1", 1);
    WatchProcess watcher(m_folder.Path(), "meanwhile", m_out, {"--settle", "0.2", m_in.string()});
    ::unsetenv("VORN_NAMED_TEMPORARY_FILES");
    const fs::path clip = m_in / "clip.mp4";
    test::WriteFile(m_staging / "clip.mp4", Content("clip", 5000));
    fs::rename(m_staging / "clip.mp4", clip);
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 1; })) << watcher.Log() << watcher.Errors();
    VerifiesAgainst(elsewhere.string(), m_out / "clip_H.mp4");
    VerifiesAgainst(clip.string(), m_out / "clip (2)_H.mp4");

    // Rewritten in place: its output is stale, and a user's file lands there while it is made.
    test::WriteFile(clip, test::RandomBytes(size_t{64} << 20, 77));
    auto inHand = [&] {
        for (const auto& entry : fs::directory_iterator(m_out)) {
            if (IsPartialName(entry.path().filename().string())) return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil(inHand)) << watcher.Log();
    const auto users = Content("users file", 3000);
    test::WriteFile(m_staging / "users", users);
    fs::rename(m_staging / "users", m_out / "clip (2)_H.mp4");
    if (!inHand()) GTEST_SKIP() << "the job ended before the user's file was put there";
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 2; })) << watcher.Log() << watcher.Errors();
    watcher.Signal(SIGTERM);
    watcher.Wait();
    EXPECT_EQ(test::ReadFile(m_out / "clip (2)_H.mp4"), users);
    EXPECT_EQ(watcher.Files().back()["output"], (m_out / "clip (3)_H.mp4").string());
    VerifiesAgainst(clip.string(), m_out / "clip (3)_H.mp4");
    VerifiesAgainst(elsewhere.string(), m_out / "clip_H.mp4");
}

// One file under several hard-linked names is one job, as in protect: the first of the names
// settling together makes the output, a name linked later makes none of its own, and at a
// restart the name whose output is there keeps it (the later link sorts first).
TEST_F(Watch, HardLinkedNamesOfOneFileAreOneJob) {
    const auto content = Content("linked", 6000);
    test::WriteFile(m_staging / "h.mp4", content);
    fs::rename(m_staging / "h.mp4", m_in / "h.mp4");
    fs::create_hard_link(m_in / "h.mp4", m_in / "h2.mp4");
    const std::vector<std::string> args = {"--settle", "0.2", m_in.string()};
    auto toldAsOneJob = [](const WatchProcess& watcher, const std::string& name) {
        return watcher.Errors().find(name + " is another name of ") != std::string::npos;
    };
    {
        WatchProcess watcher(m_folder.Path(), "links", m_out, args);
        ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 1 && toldAsOneJob(watcher, "h2.mp4"); }))
            << watcher.Log() << watcher.Errors();
        fs::create_hard_link(m_in / "h.mp4", m_in / "a.mp4");
        // The link changed the file's change time: its output is made again, under its name.
        ASSERT_TRUE(WaitUntil([&] { return toldAsOneJob(watcher, "a.mp4") && CountDone(watcher.Files()) == 2; }))
            << watcher.Log() << watcher.Errors();
        watcher.Signal(SIGTERM);
        EXPECT_EQ(watcher.Wait(), 0) << watcher.Errors();
        for (const auto& line : watcher.Files()) EXPECT_EQ(line["input"], (m_in / "h.mp4").string()) << line.dump();
    }
    WatchProcess again(m_folder.Path(), "links-again", m_out, args);
    ASSERT_TRUE(WaitUntil([&] { return again.Files().size() == 1 && toldAsOneJob(again, "h2.mp4") &&
                                       toldAsOneJob(again, "a.mp4"); })) << again.Log() << again.Errors();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0) << again.Errors();
    EXPECT_EQ(again.Files()[0]["input"], (m_in / "h.mp4").string()) << again.Log();
    EXPECT_EQ(again.Files()[0]["status"], "skipped") << again.Log();
    ExpectOutputsOf({{"h.mp4", content}});
}

// A settled file swapped for a link to a file outside the tree before its job opens it is not
// read through the link: the job fails input-changed, and the link is never taken.
TEST_F(Watch, ASettledFileSwappedForALinkIsNeverRead) {
    const std::vector<uint8_t> large(size_t{128} << 20, 0x5a);
    const auto secret = Content("secret", 6000), z = Content("z", 6000);
    test::WriteFile(m_in / "a.mp4", large);
    test::WriteFile(m_in / "z.mp4", z);
    test::WriteFile(m_folder / "secret.mp4", secret);
    // On one core the jobs run in order: z's waits while a's is written.
    WatchProcess watcher(m_folder.Path(), "link", m_out, {"--settle", "0.2", m_in.string()}, Spawn{std::nullopt, true});
    ASSERT_EQ(test::WaitForFilesBeingWritten(m_out, 1), 1) << watcher.Errors();  // a is being read
    watcher.Signal(SIGSTOP);
    std::optional<uintmax_t> partial;
    for (const auto& file : test::FilesBeingWritten(m_out)) partial = fs::file_size(file);
    ASSERT_TRUE(partial && *partial < large.size()) << "a.mp4 was written before the watcher could be stopped";
    fs::create_symlink(m_folder / "secret.mp4", m_staging / "z.mp4");
    fs::rename(m_staging / "z.mp4", m_in / "z.mp4");
    watcher.Signal(SIGCONT);
    ASSERT_TRUE(WaitUntil([&] { return watcher.Files().size() == 2; })) << watcher.Errors();
    // A later file is done after any second take of z would have come.
    test::WriteFile(m_in / "later.mp4", Content("later"));
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 2; })) << watcher.Log();
    watcher.Signal(SIGTERM);
    watcher.Wait();
    const auto statuses = StatusesByName({watcher.Files()});
    EXPECT_EQ(statuses.at("z.mp4"), std::vector<std::string>{"failed"});
    for (const auto& line : watcher.Files()) {
        if (line["input"].get<std::string>().ends_with("z.mp4")) {
            EXPECT_EQ(line["reason"], "input-changed");
        }
    }
    EXPECT_FALSE(fs::exists(m_out / "z_H.mp4"));
    EXPECT_TRUE(fs::exists(m_out / "a_H.mp4"));
}

// A file a writer keeps open is not taken while it is open, however long the writer stays quiet:
// at the first look and under polling as well as from events, and for a watcher that owns the
// file without any privilege.
TEST_F(Watch, AFileOpenForWritingIsNeverTaken) {
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--poll", "0.2"}}) {
        SCOPED_TRACE(mode.empty() ? "inotify" : "polling");
        const std::string label = mode.empty() ? "open-inotify" : "open-poll";
        const fs::path in = m_folder / label;
        fs::create_directories(in);
        const auto user = Unprivileged(m_folder.Path());
        const auto content = test::RandomBytes(4 * 256 * 1024, static_cast<uint32_t>(label.size()));
        const int fd = ::open((in / "rec.mp4").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        if (user) {
            ASSERT_EQ(::fchown(fd, *user, *user), 0);
        }
        auto writePiece = [&](size_t piece) {
            const size_t size = content.size() / 4;
            ASSERT_EQ(::write(fd, content.data() + piece * size, size), static_cast<ssize_t>(size));
        };
        writePiece(0);
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"--settle", "0.3", in.string()});
        WatchProcess watcher(m_folder.Path(), label, m_out, args, {.user = user});
        ASSERT_TRUE(WaitUntil([&] { return watcher.Errors().find("watching") != std::string::npos; })) << watcher.Errors();
        for (size_t piece = 1; piece < 4; ++piece) {
            std::this_thread::sleep_for(900ms);  // the writer is quiet for three settle times
            EXPECT_TRUE(watcher.Files().empty()) << watcher.Log();
            writePiece(piece);
        }
        ::close(fd);
        ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 1; })) << watcher.Log() << watcher.Errors();
        watcher.Signal(SIGTERM);
        EXPECT_EQ(watcher.Wait(), 0) << watcher.Errors();
        EXPECT_EQ(watcher.Files().size(), 1u) << watcher.Log();
        EXPECT_EQ(test::DecryptProtectedContent(test::ReadFile(m_out / "rec_H.mp4"), test::StandardContentKey(),
                                                InstalledBuiltinKeys().standard),
                  content);
        fs::remove(m_out / "rec_H.mp4");
    }
}

// A subfolder the watcher cannot read is told once, on standard error and as a JSON object, and
// followed as soon as it can be read: the files that were in it and the new ones are made.
TEST_F(Watch, AnUnreadableSubfolderIsToldAndFollowedOnceReadable) {
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--poll", "0.2"}}) {
        SCOPED_TRACE(mode.empty() ? "inotify" : "polling");
        const std::string label = mode.empty() ? "locked-inotify" : "locked-poll";
        const fs::path in = m_folder / label, locked = in / "locked";
        fs::create_directories(locked);
        test::WriteFile(locked / "old.mp4", Content("old"));
        const auto user = Unprivileged(m_folder.Path());
        fs::permissions(locked, fs::perms::none);
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"--recursive", "--settle", "0.2", in.string()});
        WatchProcess watcher(m_folder.Path(), label, m_out, args, {.user = user});
        ASSERT_TRUE(WaitUntil([&] { return !watcher.Folders().empty(); })) << watcher.Errors();
        const Json told = watcher.Folders().front();
        EXPECT_EQ(told["folder"], locked.string());
        EXPECT_EQ(told["status"], "unreadable");
        EXPECT_EQ(told["reason"], "folder-unreadable");
        EXPECT_NE(watcher.Errors().find("vorn-cli: cannot read the folder " + locked.string()), std::string::npos)
            << watcher.Errors();
        fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        test::WriteFile(locked / "new.mp4", Content("new"));
        ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 2; })) << watcher.Log() << watcher.Errors();
        watcher.Signal(SIGTERM);
        EXPECT_EQ(watcher.Wait(), 0) << watcher.Errors();
        EXPECT_EQ(watcher.Folders().size(), 2u) << watcher.Log();
        EXPECT_EQ(watcher.Folders().back()["status"], "readable");
        EXPECT_TRUE(fs::exists(m_out / "locked" / "old_H.mp4"));
        EXPECT_TRUE(fs::exists(m_out / "locked" / "new_H.mp4"));
        fs::remove_all(m_out / "locked");
    }
}

// The output folder inside the watched one stays the output folder when the operator puts a new
// folder in its place: its outputs are never taken as inputs.
TEST_F(Watch, AReplacedOutputFolderStaysTheOutputFolder) {
    const fs::path out = m_in / "out";
    fs::create_directories(out);
    std::map<std::string, std::vector<uint8_t>> inputs;
    auto drop = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const std::string name = "r" + std::to_string(i) + ".mp4";
            inputs[name] = Content(name);
            test::WriteFile(m_staging / name, inputs[name]);
            fs::rename(m_staging / name, m_in / name);
        }
    };
    WatchProcess watcher(m_folder.Path(), "replaced", out, {"--recursive", "--settle", "0.2", m_in.string()});
    drop(0, 3);
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 3; })) << watcher.Errors();
    fs::rename(out, m_staging / "old-out");  // kept, so that the new folder cannot have its inode
    fs::create_directories(out);
    drop(3, 6);
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 6; })) << watcher.Log();
    // One more file settles after the new outputs: any line about them would come before its own.
    drop(6, 7);
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 7; })) << watcher.Log();
    watcher.Signal(SIGTERM);
    EXPECT_EQ(watcher.Wait(), 0) << watcher.Errors();
    for (const auto& line : watcher.Files()) EXPECT_EQ(line["status"], "done") << line.dump();
    ASSERT_EQ(watcher.Summaries().size(), 1u);
    EXPECT_EQ(watcher.Summaries().front()["files"], 7);
    for (int i = 3; i < 6; ++i) EXPECT_TRUE(fs::exists(out / ("r" + std::to_string(i) + "_H.mp4"))) << i;
}

// The output folder is the folder at its path now: once the operator has replaced it, a new
// subfolder that has the old one's number (a freed inode handed out again; here the emptied old
// folder itself, moved in under a new name) is watched like any other.
TEST_F(Watch, AFolderWithTheNumberOfAReplacedOutputFolderIsWatched) {
    const fs::path out = m_in / "out";
    fs::create_directories(out);
    std::map<std::string, std::vector<uint8_t>> inputs;
    auto drop = [&](const std::string& relative) {
        inputs[relative] = Content(relative);
        test::WriteFile(m_staging / "landing", inputs[relative]);
        fs::rename(m_staging / "landing", m_in / relative);
    };
    WatchProcess watcher(m_folder.Path(), "renumbered", out, {"--recursive", "--settle", "0.2", m_in.string()});
    drop("first.mp4");
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 1; })) << watcher.Errors();
    fs::remove(out / "first_H.mp4");
    fs::rename(out, m_in / "sub2");
    fs::create_directories(out);
    ASSERT_TRUE(fs::is_empty(m_in / "sub2"));
    drop("sub2/f.mp4");
    drop("g.mp4");
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 3; })) << watcher.Log() << watcher.Errors();
    watcher.Signal(SIGTERM);
    EXPECT_EQ(watcher.Wait(), 0) << watcher.Errors();
    EXPECT_EQ(StatusesByName({watcher.Files()}),
              (std::map<std::string, std::vector<std::string>>{{"f.mp4", {"done"}}, {"first.mp4", {"done"}}, {"g.mp4", {"done"}}}));
    const Key256 key = test::StandardContentKey();
    EXPECT_EQ(test::DecryptProtectedContent(test::ReadFile(out / "sub2" / "f_H.mp4"), key, InstalledBuiltinKeys().standard),
              inputs["sub2/f.mp4"]);
}

// A small file system of its own for the outputs, unmounted at the end; root only.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& where) : m_path(where) {
        fs::create_directories(m_path);
        m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallFileSystem() {
        if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }

private:
    fs::path m_path;
    bool m_mounted = false;
};

// A file that failed for a full disk is tried again, with a back-off, and made once there is room.
TEST_F(Watch, AFullDiskIsTriedAgainOnceThereIsRoom) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system for the outputs";
    const fs::path small = m_folder / "small";
    SmallFileSystem disk(small);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    {
        std::ofstream filler(small / "filler", std::ios::binary);
        const std::vector<char> block(64 * 1024, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {}
    }
    const auto content = Content("big", 300 * 1024);
    WatchProcess watcher(m_folder.Path(), "full", small, {"--settle", "0.2", m_in.string()});
    test::WriteFile(m_in / "big.mp4", content);
    ASSERT_TRUE(WaitUntil([&] { return !watcher.Files().empty(); })) << watcher.Errors();
    EXPECT_EQ(watcher.Files().front()["reason"], "disk-full") << watcher.Log();
    ASSERT_TRUE(WaitUntil([&] { return watcher.Errors().find("trying again") != std::string::npos; })) << watcher.Errors();
    fs::remove(small / "filler");
    ASSERT_TRUE(WaitUntil([&] { return CountDone(watcher.Files()) == 1; })) << watcher.Log() << watcher.Errors();
    watcher.Signal(SIGTERM);
    EXPECT_EQ(watcher.Wait(), 0) << watcher.Errors();
    EXPECT_EQ(test::DecryptProtectedContent(test::ReadFile(small / "big_H.mp4"), test::StandardContentKey(),
                                            InstalledBuiltinKeys().standard),
              content);
}

}  // namespace
}  // namespace vorn
