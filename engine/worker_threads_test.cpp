// The worker as the client runs it: on a thread of its own, its notifications handed to a
// "window" thread that handles them one at a time while the worker waits, Cancel pressed at
// random moments and a template chosen on the window thread during the batch; large inputs are
// written by the writer's own thread while the worker encrypts. Run under
// ThreadSanitizer as well as in the plain build.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "engine/batch_worker.h"
#include "engine/partial_file.h"
#include "engine/template_keys.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::Notification;

// What the worker sends: blocks until the window thread has handled the notification, so that,
// as with a synchronous window message, `value` may point into the worker's frame.
class WindowMailbox : public JobNotifyTarget {
public:
    long SendJobNotify(int code, const int* value) override {
        std::unique_lock lock(m_mutex);
        m_code = code;
        m_value = value;
        m_posted = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_posted; });
        return 1;
    }

    // On the window thread: waits up to `timeout` for a notification and handles it with
    // `handle(code, value)` while the worker waits. False when none came in time.
    template <typename Handler>
    bool HandleNext(std::chrono::microseconds timeout, Handler&& handle) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [&] { return m_posted; })) return false;
        handle(m_code, m_value);
        m_posted = false;
        m_changed.notify_all();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_posted = false;
    int m_code = 0;
    const int* m_value = nullptr;
};

AuthorityPlate PlateWithKey(int32_t id, int32_t value, uint8_t keyByte) {
    AuthorityPlate plate;
    plate.m_id = id;
    plate.m_value = value;
    std::memcpy(plate.m_code.data(), "threadtestplate!", 16);
    Key256 key{};
    key.fill(keyByte);
    const std::string text = MakeTemplateKeyText(key, id);
    std::memcpy(plate.m_keyHex.data(), text.data(), text.size());
    return plate;
}

struct JobOutcome {
    bool started = false;
    bool done = false;
    bool failed = false;
    FailReason reason = FailReason::None;
};

TEST(WorkerThreads, RandomStopsAndTemplateChangesNeverLeaveAPartialOrWrongFile) {
    test::InstallDevelopmentKeys();
    const AuthorityPlate batchPlate = PlateWithKey(1001, 5, 0x3C);
    const AuthorityPlate otherPlate = PlateWithKey(6000, 9, 0xA7);
    test::ScratchFolder scratch;
    std::mt19937 random(20261215);
    constexpr int kRuns = 200;
    constexpr int kJobsPerRun = 3;
    int stoppedInsideAJob = 0, completed = 0;

    for (int run = 0; run < kRuns; ++run) {
        const fs::path folder = scratch / ("run" + std::to_string(run));
        fs::create_directory(folder);
        std::vector<std::vector<uint8_t>> inputs;
        g_jobList.clear();
        for (int j = 0; j < kJobsPerRun; ++j) {
            // Every tenth run's last job is large enough for the writer's own writing thread.
            const size_t size = j == kJobsPerRun - 1 && run % 10 == 1 ? (16 << 20) + random() % (1 << 20)
                                                                      : random() % (96 * 1024);
            inputs.push_back(test::RandomBytes(size, static_cast<uint32_t>(random())));
            const auto source = folder / ("in" + std::to_string(j));
            test::WriteFile(source, inputs.back());
            g_jobList.push_back({source.string(), (folder / ("out" + std::to_string(j))).string(), kStatusWaiting});
        }
        test::WriteFile(folder / "out1", {'o', 'l', 'd'});

        // The Start handler: template state and keys are taken on the window thread.
        PrepareTemplateKeys(batchPlate);
        const Key256 contentKey = ContentKey, maskSource = ActiveBuiltinKey;
        BatchKeys keys = TakeBatchKeys();
        g_stopRequested = false;
        WindowMailbox mailbox;
        unsigned exitCode = 99;
        std::thread worker([&] { exitCode = EncryptThreadProc(&mailbox, std::move(keys)); });

        // Cancel either while handling the k-th notification or at a random instant, while the
        // worker runs; every third run is never cancelled.
        const int mode = run % 3;
        const size_t stopAtNotification = random() % 40;
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 4000);
        // The template changes while a notification is handled, or at a random instant that
        // may come before the worker has even read its keys (an unsynchronised read of the
        // template state would then be a data race).
        const bool templateWhileHandling = run % 2 == 0;
        const size_t templateAtNotification = random() % 20;
        const auto templateAt = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 500);
        bool templateChanged = false;
        std::vector<Notification> log;
        std::vector<JobOutcome> outcomes(kJobsPerRun);
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            mailbox.HandleNext(std::chrono::microseconds(100), [&](int code, const int* value) {
                log.push_back({code, value ? *value : 0});
                if (code == JN_JOB_STARTED) outcomes.at(*value).started = true;
                if (code == JN_JOB_DONE) outcomes.at(*value).done = true;
                if (code == JN_JOB_FAILED) {
                    outcomes.at(*value).failed = true;
                    outcomes.at(*value).reason = g_lastFailReason;
                }
                if (code == JN_ENABLE_CANCEL) ended = true;
                if (templateWhileHandling && log.size() == templateAtNotification) PrepareTemplateKeys(otherPlate);
                if (mode == 0 && log.size() == stopAtNotification) g_stopRequested = true;
            });
            const auto now = std::chrono::steady_clock::now();
            if (!templateWhileHandling && !templateChanged && now >= templateAt) {
                PrepareTemplateKeys(otherPlate);
                templateChanged = true;
            }
            if (mode == 1 && now >= stopAt) g_stopRequested = true;
        }
        worker.join();
        ASSERT_TRUE(ended) << "run " << run << ": the batch never ended";

        // The notifications form one well-ordered sequence ending in 1, 2.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], (Notification{JN_ENABLE_START, 0})) << "run " << run;
        EXPECT_EQ(log.back(), (Notification{JN_ENABLE_CANCEL, 0})) << "run " << run;
        int current = -1;
        for (size_t k = 0; k + 2 < log.size(); ++k) {
            const auto& n = log[k];
            if (n.code == JN_JOB_STARTED) {
                EXPECT_EQ(current, -1) << "run " << run;
                current = n.value;
            } else if (n.code == JN_PROGRESS || n.code == JN_JOB_FLUSHING) {
                EXPECT_NE(current, -1) << "run " << run;
            } else {
                EXPECT_TRUE(n.code == JN_JOB_DONE || n.code == JN_JOB_FAILED) << "run " << run;
                EXPECT_EQ(n.value, current) << "run " << run;
                current = -1;
            }
        }
        EXPECT_EQ(current, -1) << "run " << run << ": a started job was never reported";
        EXPECT_TRUE(g_stopRequested);

        bool stopped = false;
        for (int j = 0; j < kJobsPerRun; ++j) {
            const auto& outcome = outcomes[j];
            const fs::path output = folder / ("out" + std::to_string(j));
            EXPECT_EQ(outcome.started, outcome.done || outcome.failed) << "run " << run << " job " << j;
            if (outcome.done) {
                const auto bytes = test::ReadFile(output);
                ASSERT_EQ(bytes.size(), inputs[j].size() + kTrailerSize) << "run " << run << " job " << j;
                const auto trailer = ProtectionTrailer::Parse(std::span<const uint8_t, 64>(bytes.data() + inputs[j].size(), 64));
                EXPECT_EQ(trailer.templateNumber, 1001) << "run " << run;
                EXPECT_EQ(test::DecryptProtectedContent(bytes, contentKey, maskSource), inputs[j]) << "run " << run;
            } else if (j == 1) {
                EXPECT_EQ(test::ReadFile(output), (std::vector<uint8_t>{'o', 'l', 'd'})) << "run " << run;
            } else {
                EXPECT_FALSE(fs::exists(output)) << "run " << run << " job " << j;
            }
            if (outcome.failed) {
                EXPECT_EQ(outcome.reason, FailReason::Stopped) << "run " << run << " job " << j;
                stopped = true;
            }
        }
        EXPECT_EQ(exitCode, stopped ? 0u : 1u) << "run " << run;
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_FALSE(entry.path().filename().string().ends_with(kPartialSuffix)) << entry.path();
        }
        stoppedInsideAJob += stopped;
        completed += outcomes.back().done;
        fs::remove_all(folder);
    }
    g_jobList.clear();
    g_stopRequested = false;
    // Both ends of the race were reached, or the test proved less than it claims.
    EXPECT_GT(stoppedInsideAJob, 0);
    EXPECT_GT(completed, 0);
}

// Several workers (vorn-cli --jobs): notifications reach the target one at a time, every job
// that started ends once, as done with its whole file or failed with none, whatever the moment
// of a stop and whether finished files are committed one by one or in groups.
TEST(WorkerThreads, SeveralWorkersReportEachJobOnceAndNeverAtOnce) {
    test::InstallDevelopmentKeys();
    PrepareTemplateKeys(PlateWithKey(1001, 5, 0x3C));
    test::ScratchFolder scratch;
    std::mt19937 random(20261216);
    constexpr int kRuns = 40, kJobs = 8;
    int stopped = 0, completed = 0;
    for (int run = 0; run < kRuns; ++run) {
        const fs::path folder = scratch / ("run" + std::to_string(run));
        fs::create_directory(folder);
        std::vector<std::vector<uint8_t>> inputs;
        g_jobList.clear();
        for (int j = 0; j < kJobs; ++j) {
            // A file for the writing thread in every fourth run, files of a chunk or more in the others.
            const size_t size = j == 3 && run % 4 == 0 ? (16 << 20) + random() % (1 << 20)
                              : j % 4 == 3             ? (1 << 20) + random() % (1 << 20)
                                                       : random() % (64 * 1024);
            inputs.push_back(test::RandomBytes(size, static_cast<uint32_t>(random())));
            test::WriteFile(folder / ("in" + std::to_string(j)), inputs.back());
            g_jobList.push_back({(folder / ("in" + std::to_string(j))).string(),
                                 (folder / ("out" + std::to_string(j))).string(), kStatusWaiting});
        }
        struct Target : JobNotifyTarget {
            long SendJobNotify(int code, const int* value) override {
                if (inside.exchange(true)) overlapped = true;
                if (code == JN_JOB_STARTED) ++started[*value];
                if (code == JN_JOB_DONE) ++done[*value];
                if (code == JN_JOB_FAILED) ++failed[*value];
                if (code == JN_PROGRESS && stopAfter > 0 && --stopAfter == 0) g_stopRequested = true;
                inside = false;
                return 1;
            }
            std::atomic<bool> inside{false};
            bool overlapped = false;
            int stopAfter = 0;
            std::array<int, kJobs> started{}, done{}, failed{};
        } target;
        target.stopAfter = run % 3 == 0 ? 0 : 1 + static_cast<int>(random() % 120);
        const Key256 contentKey = ContentKey, maskSource = ActiveBuiltinKey;
        BatchOptions options;
        options.threads = 2;
        options.groupCommits = run % 2 == 0;
        g_stopRequested = false;
        const unsigned exitCode = EncryptThreadProc(&target, TakeBatchKeys(), options);
        EXPECT_FALSE(target.overlapped) << "run " << run;
        bool anyStopped = false;
        for (int j = 0; j < kJobs; ++j) {
            const fs::path output = folder / ("out" + std::to_string(j));
            EXPECT_EQ(target.started[j], target.done[j] + target.failed[j]) << "run " << run << " job " << j;
            EXPECT_LE(target.started[j], 1) << "run " << run << " job " << j;
            if (target.done[j]) {
                EXPECT_EQ(test::DecryptProtectedContent(test::ReadFile(output), contentKey, maskSource), inputs[j])
                    << "run " << run << " job " << j;
            } else {
                EXPECT_FALSE(fs::exists(output)) << "run " << run << " job " << j;
            }
            anyStopped = anyStopped || target.failed[j];
        }
        EXPECT_EQ(exitCode, anyStopped ? 0u : 1u) << "run " << run;
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_FALSE(entry.path().filename().string().ends_with(kPartialSuffix)) << entry.path();
        }
        stopped += anyStopped;
        completed += !anyStopped;
        fs::remove_all(folder);
    }
    g_jobList.clear();
    g_stopRequested = false;
    EXPECT_GT(stopped, 0);
    EXPECT_GT(completed, 0);
}

}  // namespace
}  // namespace vorn
