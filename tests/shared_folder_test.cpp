// Runs of vorn-cli in other pid namespaces (as in containers) writing into the same folder as
// this one: real processes, made with unshare, so root only. A pid seen in another namespace
// says nothing here; a temporary file is swept only when its writer has ended, and a file the
// tool did not create is never removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "engine/partial_file.h"
#include "settings/provisioning.h"
#include "testing/test_support.h"
#include "tests/cli_test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ProtectArgs(const fs::path& out, const fs::path& input) {
    return test::CliArgs("protect", {"--out", out.string(), input.string()});
}

// `vorn-cli protect` as pid `pid` (pid 1 when 0) of a new pid namespace, in a process group of
// its own; output goes to `log`. The whole group is killed if the test leaves it running.
class NamespacedProtect {
public:
    NamespacedProtect(const fs::path& out, const fs::path& input, pid_t pid, fs::path log) : m_log(std::move(log)) {
        const std::string script = pid == 0 ? "exec \"$@\""
            : "echo " + std::to_string(pid - 1) + " > /proc/sys/kernel/ns_last_pid && \"$@\" & wait $!";
        std::vector<std::string> command = {"unshare", "--pid", "--fork", "--mount-proc", "/bin/sh", "-c", script,
                                            "sh", VORN_CLI_PATH};
        for (const auto& arg : ProtectArgs(out, input)) command.push_back(arg);
        m_group = ::fork();
        if (m_group == 0) {
            ::setpgid(0, 0);
            const int fd = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            std::vector<char*> argv;
            for (auto& arg : command) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::setpgid(m_group, m_group);  // also here, so that signals to the group cannot miss it
    }
    ~NamespacedProtect() {
        if (m_group > 0) Signal(SIGKILL), Wait();
    }
    void Signal(int signal) const { ::kill(-m_group, signal); }
    // The exit code, or -1 when a signal ended it.
    int Wait() {
        int status = 0;
        ::waitpid(m_group, &status, 0);
        m_group = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Output() const {
        const auto bytes = test::ReadFile(m_log);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    fs::path m_log;
    pid_t m_group = -1;
};

// A pid that no process of this namespace has, for the writer's pid in its own namespace.
pid_t PidUnusedHere() {
    for (pid_t pid = 300000;; pid += 7919) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return pid;
    }
}

// The temporary file that appears in `folder` once a writer has written into it; empty if none
// within 30 s.
fs::path TemporaryFileBeingWritten(const fs::path& folder, const std::set<fs::path>& known) {
    for (int i = 0; i < 30000; ++i) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::error_code error;
            if (entry.path().string().ends_with(".vorn-partial") && !known.count(entry.path()) &&
                fs::file_size(entry.path(), error) > 0 && !error) {
                return entry.path();
            }
        }
        ::usleep(1000);
    }
    return {};
}

// Whether a writer still holds its lock on `file`: a killed writer's lock goes only once the
// kernel has closed its files, which may be after its parent was reaped.
bool StillLocked(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

bool HasPartialMark(const fs::path& file) {
    return ::getxattr(file.c_str(), kPartialMarkAttribute, nullptr, 0) >= 0;
}

class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for unshare --pid";
        if (test::RunProgram("unshare", {"--pid", "--fork", "--mount-proc", "true"}).exitCode != 0) {
            GTEST_SKIP() << "unshare --pid --fork --mount-proc is not available here";
        }
        test::InstallDevelopmentKeys();
        // The writers' temporary files under names, as on file systems without unnamed files:
        // the way that leaves a killed writer's file for a sweep.
        ::setenv("VORN_NAMED_TEMPORARY_FILES", "1", 1);
        fs::create_directory(m_out);
        m_clip = test::RandomBytes(70000 + 5, 9);
        test::WriteFile(m_folder / "clip.mp4", m_clip);
    }
    test::ScratchFolder m_folder;
    void TearDown() override { ::unsetenv("VORN_NAMED_TEMPORARY_FILES"); }
    fs::path m_out = m_folder / "out";
    std::vector<uint8_t> m_clip;
};

// The tool is pid 1 in every container, so an earlier run's pid-named temporary file could
// carry the very name it would choose; such a file belongs to someone else and stays.
TEST_F(SharedFolder, RunAsPidOneLeavesAnExistingTemporaryFileAlone) {
    const std::vector<uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    test::WriteFile(m_out / ".clip_H.mp4.1-0.vorn-partial", theirs);
    NamespacedProtect run(m_out, m_folder / "clip.mp4", 0, m_folder / "log");
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_EQ(test::ReadFile(m_out / ".clip_H.mp4.1-0.vorn-partial"), theirs);
    EXPECT_EQ(test::ReadFile(m_out / "clip_H.mp4").size(), m_clip.size() + 64);
}

// Two writers in other namespaces: one paused in the middle of its file, one killed there. A
// run here sweeps the killed writer's file only, not the paused one's nor a user's file of the
// same name form; the paused one then finishes its file. No output keeps the writer's mark.
TEST_F(SharedFolder, SweepRemovesOnlyTheFilesOfEndedWritersInOtherNamespaces) {
    const auto big = m_folder / "big.bin";
    test::WriteFile(big, {});
    fs::resize_file(big, 512ull << 20);  // sparse: costs no disk to read
    fs::create_directory(m_folder / "big2");
    fs::create_hard_link(big, m_folder / "big2" / "big.bin");

    NamespacedProtect paused(m_out, big, PidUnusedHere(), m_folder / "paused.log");
    const fs::path pausedFile = TemporaryFileBeingWritten(m_out, {});
    paused.Signal(SIGSTOP);
    NamespacedProtect killed(m_out, m_folder / "big2" / "big.bin", PidUnusedHere(), m_folder / "killed.log");
    const fs::path killedFile = TemporaryFileBeingWritten(m_out, {pausedFile});
    killed.Signal(SIGKILL);
    killed.Wait();
    ASSERT_FALSE(pausedFile.empty()) << paused.Output();
    ASSERT_FALSE(killedFile.empty()) << killed.Output();
    for (int i = 0; i < 30000 && StillLocked(killedFile); ++i) ::usleep(1000);
    ASSERT_FALSE(StillLocked(killedFile)) << "the killed writer still holds its file after 30 s";

    const std::vector<uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    test::WriteFile(m_out / ".UsersOwn.vorn-partial", theirs);

    const auto here = test::RunCli(ProtectArgs(m_out, m_folder / "clip.mp4"));
    EXPECT_EQ(here.exitCode, 0) << here.output;
    EXPECT_TRUE(fs::exists(pausedFile)) << "the paused writer's file was swept";
    EXPECT_FALSE(fs::exists(killedFile)) << "the killed writer's file was left";
    EXPECT_EQ(test::ReadFile(m_out / ".UsersOwn.vorn-partial"), theirs) << "a file vorn-cli did not make was swept";
    EXPECT_FALSE(HasPartialMark(m_out / "clip_H.mp4"));

    paused.Signal(SIGCONT);
    EXPECT_EQ(paused.Wait(), 0) << paused.Output();
    EXPECT_EQ(fs::file_size(m_out / "big_H.bin"), (512ull << 20) + 64);
    EXPECT_FALSE(HasPartialMark(m_out / "big_H.bin"));
    EXPECT_FALSE(fs::exists(pausedFile));
}

}  // namespace
}  // namespace vorn
