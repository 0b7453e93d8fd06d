// A library spread over workers with GNU parallel, as docs/cli.md shows: one list, two workers,
// one output folder. Every output is verified and no temporary file stays; a run killed half
// way (scheduler and workers, SIGKILL) and started again with --skip-done makes only the rest.
// Exits 77 (skipped) where parallel is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "testing/test_support.h"
#include "tests/cli_test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kFiles = 30;

// The parallel command line of docs/cli.md's local form; `filesPerCall` files per vorn-cli.
std::vector<std::string> ParallelCommand(const fs::path& list, const fs::path& out, int filesPerCall) {
    std::vector<std::string> command = {"parallel", "-j2", "-n", std::to_string(filesPerCall), "-a", list.string()};
    for (const auto& arg : test::CliCommandLine("protect", {"--out", out.string(), "--skip-done", "--no-clobber",
                                                            "--json", "--"})) {
        command.push_back(arg);
    }
    return command;
}

// parallel in a session of its own, its output to `log`. Every worker it starts stays in that
// session (each in a process group of its own), so the session is what a kill must reach.
pid_t StartInOwnSession(const std::vector<std::string>& command, const fs::path& log) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen((log.string() + ".err").c_str(), "w", stderr)) {
            ::_exit(126);
        }
        std::vector<char*> argv;
        for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

std::vector<pid_t> SessionMembers(pid_t session) {
    std::vector<pid_t> members;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Read with read(2): a process that ends between the open and the read fails the read
        // with ESRCH, which the C++ library's file streams throw as an exception.
        std::string text;
        if (const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            char buffer[1024];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) text.assign(buffer, static_cast<size_t>(got));
            ::close(fd);
        }
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 1));
        std::string state;
        long parent = 0, group = 0, sid = 0;
        if (fields >> state >> parent >> group >> sid && sid == session && state != "Z") {
            members.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return members;
}

// The session's processes other than its leader.
std::vector<pid_t> Workers(pid_t leader) {
    std::vector<pid_t> workers;
    for (const pid_t pid : SessionMembers(leader)) {
        if (pid != leader) workers.push_back(pid);
    }
    return workers;
}

// SIGKILL for the scheduler and every worker, as when the machine's jobs are killed. The
// workers go first, so that one in the middle of a file is caught there; then parallel is
// stopped, and once it has (a fork it was in has completed, so its child is listed) every
// worker it started meanwhile is killed too, until none is left.
bool KillSession(pid_t leader) {
    for (const pid_t pid : Workers(leader)) ::kill(pid, SIGKILL);
    ::kill(leader, SIGSTOP);
    int status = 0;
    ::waitpid(leader, &status, WUNTRACED);
    const bool ended = WIFEXITED(status) || WIFSIGNALED(status);
    bool killedAll = false;
    for (int round = 0; round < 1000 && !killedAll; ++round) {
        const auto workers = Workers(leader);
        killedAll = workers.empty();
        for (const pid_t pid : workers) ::kill(pid, SIGKILL);
        if (!killedAll) ::usleep(10000);
    }
    if (!ended) {
        ::kill(leader, SIGKILL);
        ::waitpid(leader, nullptr, 0);
    }
    return killedAll;
}

// parallel run in a session of its own, killed with its workers if the test leaves it running.
class ParallelRun {
public:
    ParallelRun(const std::vector<std::string>& command, const fs::path& log)
        : m_leader(StartInOwnSession(command, log)) {}
    ~ParallelRun() {
        if (m_leader > 0) KillSession(m_leader);
    }
    // parallel's exit code, or -1 when a signal ended it.
    int Wait() {
        int status = 0;
        ::waitpid(m_leader, &status, 0);
        m_leader = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // False when a worker outlived 10 s of SIGKILL.
    bool Kill() {
        const bool killed = KillSession(m_leader);
        m_leader = -1;
        return killed;
    }

private:
    pid_t m_leader;
};

std::set<std::string> Names(const fs::path& folder, bool partial) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".vorn-partial") == partial) names.insert(name);
    }
    return names;
}

// Each file's status by its input's file name, and how many vorn-cli runs reported.
struct Results {
    std::map<std::string, std::string> statusByName;
    int files = 0;
    int runs = 0;
};

Results ReadResults(const fs::path& log) {
    Results results;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const Json object = Json::parse(line);  // throws, failing the test, on a broken line
        if (object.contains("summary")) {
            ++results.runs;
            continue;
        }
        if (object.contains("run")) continue;  // a run's header
        ++results.files;
        results.statusByName[fs::path(object.at("input").get<std::string>()).filename().string()] =
            object.at("status").get<std::string>();
    }
    return results;
}

class ParallelLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_folder / "library" / "disc 1");
        fs::create_directories(m_folder / "library" / "disc 2");
        std::string list;
        for (int i = 0; i < kFiles; ++i) {
            // Distinct names across folders, one with a space and a quote for the shell parallel uses.
            const std::string name = (i == 7 ? "it's track " : "track") + std::to_string(i) + ".mp4";
            const fs::path input = m_folder / "library" / (i % 2 ? "disc 1" : "disc 2") / name;
            test::WriteFile(input, test::RandomBytes(300000 + static_cast<size_t>(i) * 37, static_cast<uint32_t>(i)));
            // Every third file is large enough that a kill finds its worker in the middle of it.
            if (i % 3 == 2) fs::resize_file(input, (8u << 20) + static_cast<size_t>(i));
            m_inputs[name] = input;
            list += input.string() + "\n";
        }
        test::WriteFile(m_list, std::vector<uint8_t>(list.begin(), list.end()));
    }

    // Every output of the list is there and decrypts to its input (the content's SHA-256 that
    // verify prints against sha256sum's of the input).
    void ExpectEveryOutputVerified(const fs::path& out) {
        std::vector<std::string> verify = test::CliArgs("verify");
        std::vector<std::string> inputs;
        for (const auto& [name, input] : m_inputs) {
            const std::string stem = fs::path(name).stem().string();
            verify.push_back((out / (stem + "_H.mp4")).string());
            inputs.push_back(input.string());
        }
        const auto checked = test::RunCli(verify);
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        const auto digests = test::RunProgram("sha256sum", inputs);
        std::istringstream lines(digests.output);
        size_t i = 2 + 3;  // the first output's path follows the verify arguments
        for (std::string line; std::getline(lines, line); ++i) {
            const std::string expected = verify[i] + ": OK: template 1001 (standard), sha256 " + line.substr(0, 64);
            EXPECT_NE(checked.output.find(expected), std::string::npos) << expected << "\n" << checked.output;
        }
        EXPECT_EQ(i, verify.size());
        EXPECT_EQ(Names(out, true), std::set<std::string>{}) << "temporary files left";
    }

    test::ScratchFolder m_folder;
    fs::path m_list = m_folder / "list.txt";
    std::map<std::string, fs::path> m_inputs;  // by file name
};

TEST_F(ParallelLibrary, TwoWorkersShareOneListAndOneOutputFolder) {
    const fs::path out = m_folder / "out";
    fs::create_directory(out);
    ParallelRun run(ParallelCommand(m_list, out, 3), m_folder / "run.log");
    ASSERT_EQ(run.Wait(), 0) << test::RunProgram("cat", {(m_folder / "run.log.err").string()}).output;
    const auto results = ReadResults(m_folder / "run.log");
    EXPECT_EQ(results.files, kFiles);
    EXPECT_EQ(results.runs, kFiles / 3);
    for (const auto& [name, input] : m_inputs) EXPECT_EQ(results.statusByName.at(name), "done") << name;
    EXPECT_EQ(Names(out, false).size(), static_cast<size_t>(kFiles));
    ExpectEveryOutputVerified(out);
}

TEST_F(ParallelLibrary, KilledRunStartedAgainWithSkipDoneMakesOnlyTheRest) {
    const fs::path out = m_folder / "out";
    fs::create_directory(out);
    constexpr size_t kKillAfter = 8;
    ParallelRun killed(ParallelCommand(m_list, out, 1), m_folder / "killed.log");
    // Killed once kKillAfter outputs exist and a worker is in the middle of a file.
    for (int i = 0; i < 120000 && (Names(out, false).size() < kKillAfter || test::FilesBeingWritten(out).empty()); ++i) {
        ::usleep(1000);
    }
    ASSERT_TRUE(killed.Kill()) << "workers of the killed run outlived 10 s of SIGKILL";
    // Outputs appear by rename only once complete, so what is there now is what was finished.
    const auto finished = Names(out, false);
    ASSERT_GE(finished.size(), kKillAfter) << "the run never made " << kKillAfter << " outputs";
    ASSERT_LT(finished.size(), static_cast<size_t>(kFiles)) << "the run ended before it was killed";
    // A worker dies in the middle of a file: where the folder holds files without names nothing
    // of it stays; elsewhere its temporary file does, for the next run to sweep (the sweep itself
    // is cli_test's).
    const size_t leftovers = Names(out, true).size();
    std::printf("killed with %zu of %d outputs made, %zu temporary files of killed workers left\n",
                finished.size(), kFiles, leftovers);

    ParallelRun again(ParallelCommand(m_list, out, 1), m_folder / "again.log");
    ASSERT_EQ(again.Wait(), 0) << test::RunProgram("cat", {(m_folder / "again.log.err").string()}).output;
    const auto results = ReadResults(m_folder / "again.log");
    EXPECT_EQ(results.files, kFiles);
    size_t skipped = 0;
    for (const auto& [name, input] : m_inputs) {
        const std::string output = fs::path(name).stem().string() + "_H.mp4";
        const bool wasFinished = finished.count(output) > 0;
        EXPECT_EQ(results.statusByName.at(name), wasFinished ? "skipped" : "done") << name;
        skipped += wasFinished;
    }
    EXPECT_EQ(skipped, finished.size());
    ExpectEveryOutputVerified(out);
}

}  // namespace
}  // namespace vorn

int main(int argc, char** argv) {
    if (vorn::test::RunProgram("parallel", {"--version"}).output.find("GNU parallel") == std::string::npos) {
        std::puts("SKIPPED: GNU parallel is not installed (Debian package parallel; scripts/setup.sh installs it)");
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
