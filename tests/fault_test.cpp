// Faults around a batch: output folders that are missing or full, and the temporary files that a
// killed run leaves behind. Each failed job is reported, leaves nothing partial and does not
// stop the jobs after it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "batch_worker.h"
#include "template_keys.h"
#include "small_disk.h"
#include "test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::Notification;

// Records each job's event and, for a failed job, the reason the worker gave with it.
class ReasonRecorder : public test::RecordingTarget {
public:
    // The reason is copied during the notification because g_lastFailReason is a single global
    // that a later failure can overwrite. Progress is answered but not logged, so the expected
    // logs do not depend on how often it is sent.
    long SendJobNotify(int code, const int* value) override {
        if (code == JN_JOB_FAILED) reasons.push_back(g_lastFailReason);
        if (code == JN_PROGRESS) return 1;
        return RecordingTarget::SendJobNotify(code, value);
    }
    std::vector<FailReason> reasons;
};

// Directory order is unspecified, so the names are sorted to compare with a fixed list. Dot files
// are included, which is how a leftover temporary file would show up.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The job list, the stop flag and the keys are globals of the worker, so they are set up before
// each test and the first two are reset after it.
class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        g_stopRequested = false;
        test::InstallDevelopmentKeys();
    }
    void TearDown() override {
        g_jobList.clear();
        g_stopRequested = false;
    }
    // Runs one batch of (source, output) jobs.
    unsigned RunBatch(const std::vector<std::pair<fs::path, fs::path>>& jobs, ReasonRecorder& target) {
        // Starting from an empty list makes the indexes in the notifications match the positions
        // in `jobs`.
        g_jobList.clear();
        for (const auto& [source, output] : jobs) g_jobList.push_back({source.string(), output.string(), kStatusWaiting});
        // Calls the thread's procedure directly on this thread, so the target's log is complete
        // when it returns.
        return EncryptThreadProc(&target, TakeBatchKeys());
    }
    test::ScratchFolder m_folder;
};

// The first output's folder does not exist and the second's is a regular file; both give the same
// reason, and the third job still succeeds.
TEST_F(Faults, MissingOutputFolderOrAFileInItsPlaceFailsOnlyThatJob) {
    const auto input = test::RandomBytes(5000, 1);
    test::WriteFile(m_folder / "in", input);
    test::WriteFile(m_folder / "file", {'k', 'e', 'e', 'p'});
    ReasonRecorder target;
    EXPECT_EQ(RunBatch({{m_folder / "in", m_folder / "nowhere" / "in_H"},
                        {m_folder / "in", m_folder / "file" / "in_H"},
                        {m_folder / "in", m_folder / "in_H"}},
                       target),
              1u);
    // Pairs of code and value: 5 opens each job, then 4 (failed) or 3 (done) follows with the same
    // index, and 1 and 2 close the batch.
    EXPECT_EQ(target.log, (std::vector<Notification>{{5, 0}, {4, 0}, {5, 1}, {4, 1}, {5, 2}, {3, 2}, {1, 0}, {2, 0}}));
    EXPECT_EQ(target.reasons, (std::vector<FailReason>{FailReason::OutputFolderMissing, FailReason::OutputFolderMissing}));
    EXPECT_EQ(test::ReadFile(m_folder / "file"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // Neither a temporary file nor a newly created "nowhere" folder may be left.
    EXPECT_EQ(NamesIn(m_folder.Path()), (std::vector<std::string>{"file", "in", "in_H"}));
}


TEST_F(Faults, FullDiskFailsTheJobKeepsTheEarlierFileAndTheNextJobRuns) {
    test::SmallDisk disk(m_folder / "disk");
    // Mounting needs rights that the machine running the tests may not give, so the test is
    // skipped with the cause instead of failing.
    if (!disk.Problem().empty()) GTEST_SKIP() << "needs a 1 MiB tmpfs mount (" << disk.Problem() << ")";
    // 3 MiB cannot fit on the 1 MiB disk, while the 40000 bytes of the next job can.
    const auto large = test::RandomBytes(3 << 20, 2);
    const auto small = test::RandomBytes(40000, 3);
    test::WriteFile(m_folder / "large", large);
    test::WriteFile(m_folder / "small", small);
    // An earlier output under the same name, which must survive the failed attempt to replace it.
    test::WriteFile(m_folder / "disk" / "large_H", {'o', 'l', 'd'});

    // Copied before the batch, so the check below decrypts with the keys as installed, whatever
    // the run does to the globals.
    const Key256 contentKey = ContentKey, maskSource = ActiveBuiltinKey;
    ReasonRecorder target;
    EXPECT_EQ(RunBatch({{m_folder / "large", m_folder / "disk" / "large_H"},
                        {m_folder / "small", m_folder / "disk" / "small_H"}},
                       target),
              1u);
    EXPECT_EQ(target.log, (std::vector<Notification>{{5, 0}, {4, 0}, {5, 1}, {3, 1}, {1, 0}, {2, 0}}));
    EXPECT_EQ(target.reasons, std::vector<FailReason>{FailReason::DiskFull});
    EXPECT_EQ(test::ReadFile(m_folder / "disk" / "large_H"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(test::DecryptProtectedContent(test::ReadFile(m_folder / "disk" / "small_H"), contentKey, maskSource), small);
    // No partial file remains. One that still filled the disk would also have left no room for
    // small_H.
    EXPECT_EQ(NamesIn(m_folder / "disk"), (std::vector<std::string>{"large_H", "small_H"}));
}

// A pid that belonged to a real process and is now free. The child must be reaped first, because a
// zombie still holds its pid. It leaves with _exit so that it does not run the test program's exit
// handlers or flush its copied buffers.
pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(Faults, OnlyTemporaryFilesOfEndedProcessesAreSwept) {
    const std::string dead = std::to_string(DeadPid());
    const std::string live = std::to_string(::getpid());
    // The form is a dot, the output's name, a dot, the writer's pid, a dash, a number and the
    // suffix. The second name has dots and a space of its own, so the pid has to be found from the
    // end.
    const std::vector<std::string> stale = {".clip_H.mp4." + dead + "-0.vorn-partial",
                                            ".a.b c_H." + dead + "-17.vorn-partial"};
    const std::vector<std::string> kept = {
        ".clip_H.mp4." + live + "-0.vorn-partial",   // still being written
        ".clip_H.mp4.1-3.vorn-partial",              // pid 1 is always alive
        "clip_H.mp4." + dead + "-0.vorn-partial",    // not hidden: not one of ours
        ".clip_H.mp4." + dead + ".vorn-partial",     // no sequence number
        ".clip_H.mp4.x" + dead + "-0.vorn-partial",
        "." + dead + "-0.vorn-partial",              // no output name
        ".clip_H.mp4." + dead + "-0.vorn-partial.bak",
        "clip_H.mp4",
    };
    for (const auto& name : stale) test::WriteFile(m_folder / name, {1});
    for (const auto& name : kept) test::WriteFile(m_folder / name, {2});
    // A folder and a symbolic link with fitting names must stay too. The link points to a regular
    // file, so a check that followed it would be misled.
    const std::string folderName = ".dir." + dead + "-0.vorn-partial";
    const std::string linkName = ".link." + dead + "-0.vorn-partial";
    fs::create_directory(m_folder / folderName);
    fs::create_symlink(m_folder / "clip_H.mp4", m_folder / linkName);

    // The result counts the files removed, here just the two in `stale`.
    EXPECT_EQ(RemoveStalePartials(m_folder.Path().string()), 2);
    auto expected = kept;
    expected.push_back(folderName);
    expected.push_back(linkName);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(m_folder.Path()), expected);
    // A folder that does not exist is no error: nothing is removed and the count is 0.
    EXPECT_EQ(RemoveStalePartials((m_folder / "missing").string()), 0);
}

TEST_F(Faults, BatchSweepsTheOutputFolderBeforeItsFirstJobThere) {
    // Carries the name of the very output that the batch is about to write, as after a run killed
    // during the same job.
    const std::string leftover = ".in_H." + std::to_string(DeadPid()) + "-0.vorn-partial";
    fs::create_directory(m_folder / "out");
    test::WriteFile(m_folder / "out" / leftover, test::RandomBytes(1000, 4));
    test::WriteFile(m_folder / "in", test::RandomBytes(100, 5));
    ReasonRecorder target;
    RunBatch({{m_folder / "in", m_folder / "out" / "in_H"}}, target);
    EXPECT_EQ(NamesIn(m_folder / "out"), std::vector<std::string>{"in_H"});
}

}  // namespace
}  // namespace vorn
