// Faults around a batch: output folders that are missing or full, and the temporary files that a
// killed run leaves behind. Each failed job is reported, leaves nothing partial and does not
// stop the jobs after it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "engine/batch_worker.h"
#include "engine/partial_file.h"
#include "engine/template_keys.h"
#include "testing/small_disk.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::Notification;

// Records each job's event and, for a failed job, the reason the worker gave with it.
class ReasonRecorder : public test::RecordingTarget {
public:
    long SendJobNotify(int code, const int* value) override {
        if (code == JN_JOB_FAILED) reasons.push_back(g_lastFailReason);
        if (code == JN_PROGRESS) return 1;
        return RecordingTarget::SendJobNotify(code, value);
    }
    std::vector<FailReason> reasons;
};

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Leaves in `folder` the temporary file `name` of a writer killed in the middle of it: a child
// process makes it and ends without cleaning up, its lock going with it.
void LeaveKilledWritersFile(const fs::path& folder, const std::string& name) {
    const pid_t child = ::fork();
    if (child == 0) {
        PartialFile partial((folder / "out_H").string(), [&] { return name; });
        ::_exit(partial.Create() == 0 && partial.Handle().Write("x", 1) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

bool HasPartialMark(const fs::path& file) {
    return ::getxattr(file.c_str(), kPartialMarkAttribute, nullptr, 0) >= 0;
}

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
        g_jobList.clear();
        for (const auto& [source, output] : jobs) g_jobList.push_back({source.string(), output.string(), kStatusWaiting});
        return EncryptThreadProc(&target, TakeBatchKeys());
    }
    test::ScratchFolder m_folder;
};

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
    EXPECT_EQ(target.log, (std::vector<Notification>{{5, 0}, {4, 0}, {5, 1}, {4, 1}, {5, 2}, {7, 2}, {3, 2}, {1, 0}, {2, 0}}));
    EXPECT_EQ(target.reasons, (std::vector<FailReason>{FailReason::OutputFolderMissing, FailReason::OutputFolderMissing}));
    EXPECT_EQ(test::ReadFile(m_folder / "file"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(NamesIn(m_folder.Path()), (std::vector<std::string>{"file", "in", "in_H"}));
}


TEST_F(Faults, FullDiskFailsTheJobKeepsTheEarlierFileAndTheNextJobRuns) {
    test::SmallDisk disk(m_folder / "disk");
    if (!disk.Problem().empty()) GTEST_SKIP() << "needs a 1 MiB tmpfs mount (" << disk.Problem() << ")";
    const auto large = test::RandomBytes(3 << 20, 2);
    const auto small = test::RandomBytes(40000, 3);
    test::WriteFile(m_folder / "large", large);
    test::WriteFile(m_folder / "small", small);
    test::WriteFile(m_folder / "disk" / "large_H", {'o', 'l', 'd'});

    const Key256 contentKey = ContentKey, maskSource = ActiveBuiltinKey;
    ReasonRecorder target;
    EXPECT_EQ(RunBatch({{m_folder / "large", m_folder / "disk" / "large_H"},
                        {m_folder / "small", m_folder / "disk" / "small_H"}},
                       target),
              1u);
    EXPECT_EQ(target.log, (std::vector<Notification>{{5, 0}, {4, 0}, {5, 1}, {7, 1}, {3, 1}, {1, 0}, {2, 0}}));
    EXPECT_EQ(target.reasons, std::vector<FailReason>{FailReason::DiskFull});
    EXPECT_EQ(test::ReadFile(m_folder / "disk" / "large_H"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(test::DecryptProtectedContent(test::ReadFile(m_folder / "disk" / "small_H"), contentKey, maskSource), small);
    EXPECT_EQ(NamesIn(m_folder / "disk"), (std::vector<std::string>{"large_H", "small_H"}));
}

// Where the folder's file system allows it, the file being written has no name: nothing of it
// shows in the folder before its commit, and one dropped uncommitted leaves nothing. Its commit
// keeps a file at the output path (EEXIST) or replaces it, and leaves no temporary name.
TEST_F(Faults, AnUnnamedTemporaryFileShowsOnlyUnderItsOutputName) {
    const fs::path out = m_folder / "out_H";
    {
        PartialFile dropped(out.string());
        ASSERT_EQ(dropped.Create(), 0);
        if (!dropped.Path().empty()) GTEST_SKIP() << "the scratch folder's file system has no unnamed files";
        ASSERT_EQ(dropped.Handle().Write("data", 4), 0);
        EXPECT_EQ(NamesIn(m_folder.Path()), std::vector<std::string>{});
    }
    EXPECT_EQ(NamesIn(m_folder.Path()), std::vector<std::string>{});
    const struct {
        bool existing, replace;
        int result;
        std::vector<uint8_t> content;
    } cases[] = {
        {false, false, 0, {'n', 'e', 'w'}},
        {true, false, EEXIST, {'o', 'l', 'd'}},
        {true, true, 0, {'n', 'e', 'w'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.existing ? "an output there, " : "no output there, ") + (c.replace ? "replaced" : "kept"));
        fs::remove(out);
        if (c.existing) test::WriteFile(out, {'o', 'l', 'd'});
        PartialFile partial(out.string());
        ASSERT_EQ(partial.Create(), 0);
        ASSERT_EQ(partial.Handle().Write("new", 3), 0);
        EXPECT_EQ(partial.Commit(c.replace), c.result);
        EXPECT_EQ(test::ReadFile(out), c.content);
        EXPECT_EQ(NamesIn(m_folder.Path()), std::vector<std::string>{"out_H"});
    }
}

// A leftover is swept only when it carries the mark of our writer, or is empty (a writer killed
// before it could mark its file), and no writer holds it locked; a file being written, a file of
// the same name form with content that someone else made, files of the earlier pid-named form,
// foreign names, folders, links and FIFOs stay, and nothing blocks.
TEST_F(Faults, OnlyUnlockedTemporaryFilesOfOursAreSwept) {
    PartialFile live((m_folder / "clip_H.mp4").string(), [] { return std::string(".LiveLive.vorn-partial"); });
    ASSERT_EQ(live.Create(), 0);
    const std::vector<std::string> stale = {".Ab3dE9xY.vorn-partial", ".00000000.vorn-partial"};
    const std::vector<std::string> kept = {
        ".UsersOwn.vorn-partial",              // the very form, but not made by our writer
        ".clip_H.mp4.4194300-0.vorn-partial",  // the pid-named form: its writer cannot be told
        ".ABCDEFG.vorn-partial",               // seven letters
        ".ABCD-FGH.vorn-partial",
        "AABCDEFGH.vorn-partial",              // not hidden
        ".ABCDEFGH.vorn-partial.bak",
        "clip_H.mp4",
    };
    for (const auto& name : stale) LeaveKilledWritersFile(m_folder.Path(), name);
    if (!HasPartialMark(m_folder / stale[0]) && errno == ENOTSUP) {
        GTEST_SKIP() << "the scratch folder keeps no user extended attributes";
    }
    for (const auto& name : kept) test::WriteFile(m_folder / name, {2});
    test::WriteFile(m_folder / ".EmptyKil.vorn-partial", {});  // killed between creating and marking
    fs::create_directory(m_folder / ".FolderXY.vorn-partial");
    fs::create_symlink(m_folder / stale[0], m_folder / ".LinkLink.vorn-partial");
    ASSERT_EQ(::mkfifo((m_folder / ".FifoFifo.vorn-partial").c_str(), 0600), 0);

    EXPECT_EQ(RemoveStalePartials(m_folder.Path().string()), 3);
    auto expected = kept;
    expected.insert(expected.end(), {".LiveLive.vorn-partial", ".FolderXY.vorn-partial",
                                     ".LinkLink.vorn-partial", ".FifoFifo.vorn-partial"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(m_folder.Path()), expected);
    EXPECT_EQ(RemoveStalePartials((m_folder / "missing").string()), 0);
}

// A temporary name that exists already belongs to someone else: another name is drawn and that
// file is never written or removed, also when every name drawn is taken.
TEST_F(Faults, TakenTemporaryNameIsLeftAloneAndAnotherDrawn) {
    test::WriteFile(m_folder / ".TakenXYZ.vorn-partial", {'t', 'h', 'e', 'i', 'r', 's'});
    {
        std::vector<std::string> names = {".FreeFree.vorn-partial", ".TakenXYZ.vorn-partial"};
        PartialFile partial((m_folder / "out_H").string(), [&] {
            const std::string name = names.back();
            names.pop_back();
            return name;
        });
        ASSERT_EQ(partial.Create(), 0);
        EXPECT_EQ(partial.Path(), (m_folder / ".FreeFree.vorn-partial").string());
    }
    {
        PartialFile partial((m_folder / "out_H").string(), [] { return std::string(".TakenXYZ.vorn-partial"); });
        EXPECT_EQ(partial.Create(), EEXIST);
    }
    EXPECT_EQ(NamesIn(m_folder.Path()), std::vector<std::string>{".TakenXYZ.vorn-partial"});
    EXPECT_EQ(test::ReadFile(m_folder / ".TakenXYZ.vorn-partial"), (std::vector<uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
}

// The batch sweeps a killed writer's file but not a user's of the same name form, and the output
// it commits carries no mark.
TEST_F(Faults, BatchSweepsTheOutputFolderBeforeItsFirstJobThere) {
    fs::create_directory(m_folder / "out");
    LeaveKilledWritersFile(m_folder / "out", ".LeftOver.vorn-partial");
    test::WriteFile(m_folder / "out" / ".UsersOwn.vorn-partial", {'m', 'i', 'n', 'e'});
    test::WriteFile(m_folder / "in", test::RandomBytes(100, 5));
    ReasonRecorder target;
    RunBatch({{m_folder / "in", m_folder / "out" / "in_H"}}, target);
    EXPECT_EQ(NamesIn(m_folder / "out"), (std::vector<std::string>{".UsersOwn.vorn-partial", "in_H"}));
    EXPECT_EQ(test::ReadFile(m_folder / "out" / ".UsersOwn.vorn-partial"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_FALSE(HasPartialMark(m_folder / "out" / "in_H"));
}

// Every output name that fits in 255 bytes is written, however long; one that does not fit
// fails as too long, and nothing is left behind either way.
TEST_F(Faults, OutputNamesUpToTheFolderLimitWork) {
    const struct {
        size_t stemLength;  // the input is <stem>.mp4, its output <stem>_H.mp4
        FailReason reason;
    } cases[] = {{200, FailReason::None}, {231, FailReason::None}, {249, FailReason::None},
                 {250, FailReason::NameTooLong}, {251, FailReason::NameTooLong}};
    const auto input = test::RandomBytes(3000, 6);
    for (const auto& c : cases) {
        test::ScratchFolder folder;
        const std::string stem(c.stemLength, 'n');
        test::WriteFile(folder / (stem + ".mp4"), input);
        ReasonRecorder target;
        g_stopRequested = false;  // each batch ends by setting it
        RunBatch({{folder / (stem + ".mp4"), folder / (stem + "_H.mp4")}}, target);
        std::vector<std::string> expected = {stem + ".mp4"};
        if (c.reason == FailReason::None) {
            EXPECT_TRUE(target.reasons.empty()) << c.stemLength;
            expected.push_back(stem + "_H.mp4");
        } else {
            EXPECT_EQ(target.reasons, std::vector<FailReason>{c.reason}) << c.stemLength;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(NamesIn(folder.Path()), expected) << c.stemLength;
    }
}

}  // namespace
}  // namespace vorn
