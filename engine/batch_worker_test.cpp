/*
 * Runs EncryptThreadProc over small files in a scratch folder and compares the notifications it
 * sends, without progress, with an expected list, then looks at which output files exist. The
 * worker reads its jobs from the global g_jobList and its stop request from the global
 * g_stopRequested, so both are set before a run. Stops and withdrawals come from targets that act
 * inside SendJobNotify, while the worker waits for the answer. The last test decrypts an output to
 * see which keys the batch used.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/batch_worker.h"
#include "engine/template_keys.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::Notification;

// Notifications without the progress messages, which the file tests cover.
std::vector<Notification> JobEvents(const std::vector<Notification>& log) {
    std::vector<Notification> events;
    for (const auto& n : log) {
        if (n.code != JN_PROGRESS) events.push_back(n);
    }
    return events;
}

// Raises the stop flag from within the started notification of job `job`. The worker waits for
// that call to return, so the flag is up before it goes on with the job.
class StopWhenJobStarts : public test::RecordingTarget {
public:
    explicit StopWhenJobStarts(int job) : m_job(job) {}
    long SendJobNotify(int code, const int* value) override {
        if (code == JN_JOB_STARTED && *value == m_job) g_stopRequested = true;
        return RecordingTarget::SendJobNotify(code, value);
    }
private:
    int m_job;
};

class BatchWorker : public ::testing::Test {
protected:
    void SetUp() override {
        // A finished batch leaves this flag raised, so without the reset the next run would end
        // before its first job.
        g_stopRequested = false;
        test::InstallDevelopmentKeys();
        for (const char* name : {"a", "b", "c"}) {
            test::WriteFile(m_folder / name, test::RandomBytes(4096 + 7, name[0]));
        }
    }
    void TearDown() override {
        g_jobList.clear();
        g_stopRequested = false;
    }
    // Replaces the list, so a test can call it once per pass. Source "a" gets the output "a_H",
    // and the position in the list, counted from 0, is the value its notifications carry.
    void Jobs(const std::vector<std::pair<std::string, std::string>>& sourcesAndStatuses) {
        g_jobList.clear();
        for (const auto& [source, status] : sourcesAndStatuses) {
            g_jobList.push_back({(m_folder / source).string(), (m_folder / (source + "_H")).string(), status});
        }
    }
    // The worker's body runs on the test's own thread, so once this returns the target's log is
    // complete and can be read without a lock.
    unsigned Run(JobNotifyTarget& target) { return EncryptThreadProc(&target, TakeBatchKeys()); }

    test::ScratchFolder m_folder;
};

struct SequenceCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> jobs;
    bool stopBefore;
    // Pairs of notification code and value: 5 started, 7 flushing, 3 done and 4 failed carry the
    // job's index; 1 and 2, with value 0, close the batch.
    std::vector<Notification> events;
    std::vector<std::string> outputs;
};

class BatchSequences : public BatchWorker, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(BatchSequences, NotifiesEachStepInOrder) {
    const auto& c = GetParam();
    Jobs(c.jobs);
    g_stopRequested = c.stopBefore;
    test::RecordingTarget target;
    EXPECT_EQ(Run(target), 1u);
    EXPECT_EQ(JobEvents(target.log), c.events);
    EXPECT_TRUE(g_stopRequested) << "the worker raises the flag when the batch ends";
    for (const char* name : {"a_H", "b_H", "c_H", "missing_H"}) {
        // Checked both ways: a listed output must exist, and one of the four names that is not
        // listed must not.
        const bool expected = std::find(c.outputs.begin(), c.outputs.end(), name) != c.outputs.end();
        EXPECT_EQ(fs::exists(m_folder / name), expected) << name;
    }
}

// In "failure in the middle" job 1 has no source, so {5, 1} is followed by {4, 1} with no flush
// between, and job 2 still runs. In the skipping case "a" sends nothing, yet "b" keeps index 1:
// values are list positions, not a count of jobs run.
INSTANTIATE_TEST_SUITE_P(
    Table, BatchSequences,
    ::testing::Values(
        SequenceCase{"all succeed", {{"a", kStatusWaiting}, {"b", kStatusFailed}}, false,
                     {{5, 0}, {7, 0}, {3, 0}, {5, 1}, {7, 1}, {3, 1}, {1, 0}, {2, 0}}, {"a_H", "b_H"}},
        SequenceCase{"failure in the middle", {{"a", kStatusWaiting}, {"missing", kStatusWaiting}, {"c", kStatusWaiting}}, false,
                     {{5, 0}, {7, 0}, {3, 0}, {5, 1}, {4, 1}, {5, 2}, {7, 2}, {3, 2}, {1, 0}, {2, 0}}, {"a_H", "c_H"}},
        SequenceCase{"finished jobs are skipped, a trailing blank is not finished",
                     {{"a", kStatusDone}, {"b", kStatusDone + " "}}, false,
                     {{5, 1}, {7, 1}, {3, 1}, {1, 0}, {2, 0}}, {"b_H"}},
        SequenceCase{"stop before the first job", {{"a", kStatusWaiting}}, true, {{1, 0}, {2, 0}}, {}},
        SequenceCase{"empty list", {}, false, {{1, 0}, {2, 0}}, {}}),
    [](const auto& row) { return test::TestNameOf(row.param.label); });

// The flag goes up during {5, 1}, so b ends with {4, 1} and c never starts. The closing pair is
// still sent, but the return value is 0, unlike a stop between jobs, which gives 1.
TEST_F(BatchWorker, StopInsideAJobEndsTheBatchThere) {
    test::WriteFile(m_folder / "b", test::RandomBytes(1 << 20, 5));
    Jobs({{"a", kStatusWaiting}, {"b", kStatusWaiting}, {"c", kStatusWaiting}});
    StopWhenJobStarts target(1);
    EXPECT_EQ(Run(target), 0u);
    EXPECT_EQ(JobEvents(target.log),
              (std::vector<Notification>{{5, 0}, {7, 0}, {3, 0}, {5, 1}, {4, 1}, {1, 0}, {2, 0}}));
    EXPECT_EQ(g_lastFailReason, FailReason::Stopped);
    EXPECT_TRUE(fs::exists(m_folder / "a_H"));
    EXPECT_FALSE(fs::exists(m_folder / "b_H"));
    EXPECT_FALSE(fs::exists(m_folder / "c_H"));
}

class StopWhenJobFlushes : public test::RecordingTarget {
public:
    long SendJobNotify(int code, const int* value) override {
        if (code == JN_JOB_FLUSHING) g_stopRequested = true;
        return RecordingTarget::SendJobNotify(code, value);
    }
};

// A stop during the flush of a complete file: with stopBeforeRename (the workbench) nothing of
// the file is left; without it (vorn-cli) the complete file is kept and reported done.
TEST_F(BatchWorker, StopDuringTheFlush) {
    for (const bool stopBeforeRename : {true, false}) {
        SCOPED_TRACE(stopBeforeRename);
        // Keeps the check on a_H below about this pass alone.
        fs::remove(m_folder / "a_H");
        g_stopRequested = false;
        Jobs({{"a", kStatusWaiting}, {"b", kStatusWaiting}});
        StopWhenJobFlushes target;
        BatchOptions options;
        options.write.stopBeforeRename = stopBeforeRename;
        EncryptThreadProc(&target, TakeBatchKeys(), options);
        EXPECT_EQ(JobEvents(target.log),
                  (std::vector<Notification>{{5, 0}, {7, 0}, {stopBeforeRename ? 4 : 3, 0}, {1, 0}, {2, 0}}));
        EXPECT_EQ(fs::exists(m_folder / "a_H"), !stopBeforeRename);
        EXPECT_FALSE(fs::exists(m_folder / "b_H"));
        // The reason is written just before a failed notification, so it means something only in
        // the pass that sends one.
        if (stopBeforeRename) {
            EXPECT_EQ(g_lastFailReason, FailReason::Stopped);
        }
        for (const auto& entry : fs::directory_iterator(m_folder.Path())) {
            EXPECT_EQ(entry.path().filename().string().find(".vorn-partial"), std::string::npos) << entry.path();
        }
    }
}

// The workbench's grouped commits: a group's large file announces its flush and a small one
// does not; each job is reported by its own index after both started; a stop during the flush
// drops the announced file only, as it drops a file committed alone.
TEST_F(BatchWorker, GroupedCommitsAnnounceLargeFlushesAndAStopDropsOnlyThoseFiles) {
    // a has 1,048,576 bytes, above the 262,144 from which a grouped file announces its flush; b
    // has 1000. Hence {7, 0} is expected and {7, 1} is not.
    test::WriteFile(m_folder / "a", test::RandomBytes(1 << 20, 7));
    test::WriteFile(m_folder / "b", test::RandomBytes(1000, 8));
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        // The pass without a stop leaves both outputs behind, and a leftover a_H would fail the
        // check that a stop drops it.
        for (const char* name : {"a_H", "b_H"}) fs::remove(m_folder / name);
        g_stopRequested = false;
        Jobs({{"a", kStatusWaiting}, {"b", kStatusWaiting}});
        StopWhenJobFlushes stopping;
        test::RecordingTarget plain;
        test::RecordingTarget& target = stop ? stopping : plain;
        BatchOptions options;
        options.write.stopBeforeRename = true;
        options.groupCommits = true;
        options.announceGroupFlushes = true;
        EncryptThreadProc(&target, TakeBatchKeys(), options);
        // Usually one group of both; a stall of 100 ms between them commits a alone first, and
        // then a stop during its flush ends the batch before b.
        const std::vector<Notification> events = JobEvents(target.log);
        // Both jobs start before the group is flushed. With a stop a turns from 3 to 4, while b,
        // whose flush was not announced, is still committed and reported done.
        const std::vector<Notification> together{{5, 0}, {5, 1}, {7, 0}, {stop ? 4 : 3, 0}, {3, 1}, {1, 0}, {2, 0}};
        const std::vector<Notification> apart =
            stop ? std::vector<Notification>{{5, 0}, {7, 0}, {4, 0}, {1, 0}, {2, 0}}
                 : std::vector<Notification>{{5, 0}, {7, 0}, {3, 0}, {5, 1}, {3, 1}, {1, 0}, {2, 0}};
        EXPECT_TRUE(events == together || events == apart) << ::testing::PrintToString(events);
        EXPECT_EQ(fs::exists(m_folder / "a_H"), !stop);
        // b_H is absent in one case only: a was committed alone and the stop came during its
        // flush, so b never started.
        EXPECT_EQ(fs::exists(m_folder / "b_H"), events == together || !stop);
    }
}

class WithdrawJob : public test::RecordingTarget {
public:
    explicit WithdrawJob(int job) : m_job(job) {}
    long SendJobNotify(int code, const int* value) override {
        RecordingTarget::SendJobNotify(code, value);
        // Only the started notification of the chosen job gets the withdrawing answer; every other
        // one gets 1.
        return code == JN_JOB_STARTED && *value == m_job ? JN_WITHDRAW_JOB : 1;
    }
private:
    int m_job;
};

TEST_F(BatchWorker, WithdrawnJobIsReportedFailedAndItsOutputLeftAlone) {
    Jobs({{"a", kStatusWaiting}, {"b", kStatusWaiting}, {"c", kStatusWaiting}});
    const auto before = test::RandomBytes(100, 9);
    test::WriteFile(m_folder / "b_H", before);  // e.g. a file the user listed meanwhile
    // Starts from a value other than the expected None, so the check after the run proves that the
    // worker wrote the reason itself.
    g_lastFailReason = FailReason::Stopped;
    WithdrawJob target(1);
    // A withdrawn job does not end the batch: job 2 runs to {3, 2} and the return value is that of
    // a batch ending between jobs.
    EXPECT_EQ(Run(target), 1u);
    EXPECT_EQ(JobEvents(target.log),
              (std::vector<Notification>{{5, 0}, {7, 0}, {3, 0}, {5, 1}, {4, 1}, {5, 2}, {7, 2}, {3, 2}, {1, 0}, {2, 0}}));
    EXPECT_EQ(g_lastFailReason, FailReason::None);
    EXPECT_EQ(test::ReadFile(m_folder / "b_H"), before);
    EXPECT_TRUE(fs::exists(m_folder / "a_H"));
    EXPECT_TRUE(fs::exists(m_folder / "c_H"));
}

TEST_F(BatchWorker, KeysAreThoseOfTheMomentTheBatchStarts) {
    AuthorityPlate first, second;
    first.m_id = 1001;
    first.m_value = 11;
    second.m_id = 6000;
    second.m_value = 22;
    Key256 firstKey{};
    firstKey.fill(0x5A);
    const std::string text = MakeTemplateKeyText(firstKey, 1001);
    std::memcpy(first.m_keyHex.data(), text.data(), text.size());

    PrepareTemplateKeys(first);
    // Kept now because preparing the second plate may change the global, and the decryption at the
    // end needs the value the batch copied.
    const Key256 batchMask = ActiveBuiltinKey;
    BatchKeys keys = TakeBatchKeys();
    PrepareTemplateKeys(second);  // chosen while the batch runs

    Jobs({{"a", kStatusWaiting}});
    test::RecordingTarget target;
    // Called directly with the saved keys, since Run would take a new copy after the second plate
    // was prepared.
    EncryptThreadProc(&target, keys);
    const auto output = test::ReadFile(m_folder / "a_H");
    // The trailer is the last 64 bytes of the output. It must hold the first plate's 1001 and 11,
    // not 6000 and 22.
    const auto trailer = ProtectionTrailer::Parse(std::span<const uint8_t, 64>(output.data() + output.size() - 64, 64));
    EXPECT_EQ(trailer.templateNumber, 1001);
    EXPECT_EQ(trailer.templateValue, 11);
    EXPECT_EQ(test::DecryptProtectedContent(output, firstKey, batchMask), test::ReadFile(m_folder / "a"));
}

}  // namespace
}  // namespace vorn
