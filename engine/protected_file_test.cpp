#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/batch_worker.h"
#include "engine/cipher/block_cipher.h"
#include "engine/cipher/cipher_dispatch.h"
#include "engine/protected_file.h"
#include "testing/coarse_time_disk.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::Notification;

// The protected file made the naive way: one 32-byte chunk at a time, each full one masked and
// encrypted with the byte-table reference, the short last one in clear, then the trailer.
std::vector<uint8_t> NaiveProtect(const std::vector<uint8_t>& input, const Key256& key, const Key256& maskSource,
                                  const ProtectionTrailer& trailer) {
    BlockCipher reference;
    reference.SetKey(key, false);
    std::vector<uint8_t> bytes = input;
    for (size_t offset = 0; offset + 32 <= bytes.size(); offset += 32) {
        std::span<uint8_t, 32> block(bytes.data() + offset, 32);
        ApplyKeyMask(block, maskSource);
        reference.EncryptBlock(block.data(), block.data());
    }
    const auto tail = trailer.Serialize();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

class ProtectedFile : public ::testing::Test {
protected:
    void SetUp() override {
        g_stopRequested = false;
        ContentCipher.SetKey(m_contentKey, false);
        m_trailer.templateValue = 1;
        m_trailer.templateNumber = 6000;
        std::memcpy(m_trailer.templateCode.data(), "abcdefghijklmnop", 16);
    }
    void TearDown() override { g_stopRequested = false; }

    int Encrypt(const fs::path& in, const fs::path& out, FailReason* reason = nullptr) {
        return EncryptFile(in.string(), out.string(), m_trailer, m_maskSource, &m_target, reason);
    }
    // Files other than those named, e.g. leftovers of a partial output.
    std::vector<std::string> Leftovers(std::initializer_list<std::string> expected) const {
        std::vector<std::string> extra;
        for (const auto& entry : fs::directory_iterator(m_folder.Path())) {
            const auto name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
        }
        return extra;
    }

    test::ScratchFolder m_folder;
    Key256 m_contentKey = test::RandomKey(100);
    Key256 m_maskSource = test::RandomKey(101);
    ProtectionTrailer m_trailer;
    test::RecordingTarget m_target;
};

class ProtectedFileSizes : public ProtectedFile, public ::testing::WithParamInterface<int64_t> {};

// The streaming writer against the naive procedure: the same bytes and the same progress
// messages (each change of the whole percentage after a 32-byte chunk, then 100).
TEST_P(ProtectedFileSizes, BytesAndProgressEqualTheBlockProcedureAndDecryptBack) {
    const int64_t size = GetParam();
    const auto input = test::RandomBytes(static_cast<size_t>(size), static_cast<uint32_t>(size));
    test::WriteFile(m_folder / "in.mp4", input);
    FailReason reason = FailReason::Stopped;
    ASSERT_EQ(Encrypt(m_folder / "in.mp4", m_folder / "out.mp4", &reason), ENCRYPT_OK);
    EXPECT_EQ(reason, FailReason::None);

    const auto output = test::ReadFile(m_folder / "out.mp4");
    ASSERT_EQ(output.size(), input.size() + kTrailerSize);
    EXPECT_TRUE(output == NaiveProtect(input, m_contentKey, m_maskSource, m_trailer));
    EXPECT_EQ(test::DecryptProtectedContent(output, m_contentKey, m_maskSource), input);
    const size_t clearTail = input.size() % 32;
    EXPECT_TRUE(std::equal(input.end() - static_cast<long>(clearTail), input.end(),
                           output.begin() + static_cast<long>(input.size() - clearTail)))
        << "the last, shorter chunk stays in clear";
    if (input.size() >= 32) {
        EXPECT_NE(0, std::memcmp(input.data(), output.data(), 32)) << "full blocks are encrypted";
    }
    const auto trailer = m_trailer.Serialize();
    EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), output.end() - 64));
    EXPECT_EQ(m_target.log, test::BlockProcedureProgress(size));
    EXPECT_TRUE(Leftovers({"in.mp4", "out.mp4"}).empty());
}

INSTANTIATE_TEST_SUITE_P(EdgeAndChunkSizes, ProtectedFileSizes,
                         ::testing::Values(0, 31, 32, 33, 3200, 100000 + 17, 1 << 20, (1 << 20) + 5,
                                           (1 << 20) + 32, 5 * (1 << 20) + 5, 5 * (1 << 20) + 64,
                                           17 * (1 << 20) + 33));

TEST_F(ProtectedFile, EveryCipherPathWritesTheSameFile) {
    const auto input = test::RandomBytes(300000 + 9, 5);
    test::WriteFile(m_folder / "in", input);
    const auto expected = NaiveProtect(input, m_contentKey, m_maskSource, m_trailer);
    for (auto path : cipher::kAllCipherPaths) {
        if (!cipher::ForceCipherPath(path)) continue;
        ASSERT_EQ(EncryptFile((m_folder / "in").string(), (m_folder / "out").string(), m_trailer, m_maskSource,
                              nullptr),
                  ENCRYPT_OK);
        EXPECT_TRUE(test::ReadFile(m_folder / "out") == expected) << cipher::CipherPathName(path);
    }
    cipher::ForceCipherPath(std::nullopt);
}

TEST_F(ProtectedFile, TrailerLayout) {
    EXPECT_EQ(test::ToHex(m_trailer.Serialize().data(), 64),
              "4c494e555847544b" "01000000" "70170000" "6162636465666768696a6b6c6d6e6f70" +
                  std::string(64, '0'));
    EXPECT_EQ(test::ToHex(ProtectionTrailer{}.Serialize().data(), 16), "4c494e555847544bffffffffffffffff");
    const auto parsed = ProtectionTrailer::Parse(m_trailer.Serialize());
    EXPECT_TRUE(parsed.HasValidMagic());
    EXPECT_EQ(parsed.templateValue, 1);
    EXPECT_EQ(parsed.templateNumber, 6000);
}

TEST_F(ProtectedFile, EqualInputsAndEqualBlocksGiveEqualOutputs) {
    auto input = test::RandomBytes(32 * 5, 9);
    std::copy(input.begin(), input.begin() + 32, input.begin() + 96);  // blocks 0 and 3 equal
    test::WriteFile(m_folder / "in", input);
    ASSERT_EQ(Encrypt(m_folder / "in", m_folder / "a"), ENCRYPT_OK);
    ASSERT_EQ(Encrypt(m_folder / "in", m_folder / "b"), ENCRYPT_OK);
    const auto a = test::ReadFile(m_folder / "a");
    EXPECT_EQ(a, test::ReadFile(m_folder / "b"));
    EXPECT_EQ(0, std::memcmp(a.data(), a.data() + 96, 32));
}

TEST_F(ProtectedFile, StopRequestedBeforehandLeavesNothingAndKeepsAnEarlierFile) {
    test::WriteFile(m_folder / "in", test::RandomBytes(100, 1));
    test::WriteFile(m_folder / "empty", {});
    test::WriteFile(m_folder / "out", {'o', 'l', 'd'});
    g_stopRequested = true;
    FailReason reason{};
    EXPECT_EQ(Encrypt(m_folder / "in", m_folder / "out", &reason), ENCRYPT_STOPPED);
    EXPECT_EQ(reason, FailReason::Stopped);
    EXPECT_EQ(test::ReadFile(m_folder / "out"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(m_target.log.empty());
    // An empty input never reaches the stop test.
    EXPECT_EQ(Encrypt(m_folder / "empty", m_folder / "out2"), ENCRYPT_OK);
    EXPECT_EQ(fs::file_size(m_folder / "out2"), 64u);
    EXPECT_TRUE(Leftovers({"in", "empty", "out", "out2"}).empty());
}

class StopAtPercent : public test::RecordingTarget {
public:
    explicit StopAtPercent(int at) : m_at(at) {}
    long SendJobNotify(int code, const int* value) override {
        if (code == JN_PROGRESS && *value >= m_at) g_stopRequested = true;
        return RecordingTarget::SendJobNotify(code, value);
    }
private:
    int m_at;
};

// The stop is honoured before the next run of blocks: no message after the one that set it, no
// partial output left, and a file there before kept.
TEST_F(ProtectedFile, StopInsideTheFileRemovesThePartialOutput) {
    test::WriteFile(m_folder / "in", test::RandomBytes((3 << 20) + 100, 2));
    const struct {
        int stopAt;
        bool earlierOutput;
    } cases[] = {{1, false}, {30, true}, {40, false}, {99, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("stop at " + std::to_string(c.stopAt) + " %");
        fs::remove(m_folder / "out");
        if (c.earlierOutput) test::WriteFile(m_folder / "out", {'o', 'l', 'd'});
        g_stopRequested = false;
        StopAtPercent target(c.stopAt);
        EXPECT_EQ(EncryptFile((m_folder / "in").string(), (m_folder / "out").string(), m_trailer,
                              m_maskSource, &target),
                  ENCRYPT_STOPPED);
        ASSERT_FALSE(target.log.empty());
        EXPECT_EQ(target.log.back(), (Notification{JN_PROGRESS, c.stopAt})) << "no block after the stop";
        if (c.earlierOutput) {
            EXPECT_EQ(test::ReadFile(m_folder / "out"), (std::vector<uint8_t>{'o', 'l', 'd'}));
            EXPECT_TRUE(Leftovers({"in", "out"}).empty());
        } else {
            EXPECT_FALSE(fs::exists(m_folder / "out"));
            EXPECT_TRUE(Leftovers({"in"}).empty()) << "only the input remains";
        }
    }
}

TEST_F(ProtectedFile, FailuresLeaveEarlierFilesIntact) {
    const auto old = std::vector<uint8_t>{'o', 'l', 'd'};
    test::WriteFile(m_folder / "in", test::RandomBytes(1000, 3));
    test::WriteFile(m_folder / "out", old);
    fs::create_directory(m_folder / "dir");
    ASSERT_EQ(::mkfifo((m_folder / "fifo").c_str(), 0600), 0);
    fs::create_hard_link(m_folder / "in", m_folder / "link");

    const struct {
        fs::path in, out;
        FailReason reason;
    } cases[] = {
        {m_folder / "missing", m_folder / "out", FailReason::InputUnreadable},
        {m_folder / "dir", m_folder / "out", FailReason::InputUnreadable},
        {m_folder / "fifo", m_folder / "out", FailReason::InputUnreadable},
        {"/dev/zero", m_folder / "out", FailReason::InputUnreadable},  // endless: must not hang
        {m_folder / "in", m_folder / "in", FailReason::InputIsOutput},
        {m_folder / "in", m_folder / "link", FailReason::InputIsOutput},
        {m_folder / "in", m_folder / "nowhere" / "out", FailReason::OutputFolderMissing},
        {m_folder / "in", m_folder / "out" / "x", FailReason::OutputFolderMissing},
        {m_folder / "in", m_folder / "dir", FailReason::OutputNotWritable},
    };
    for (const auto& c : cases) {
        FailReason reason{};
        EXPECT_EQ(Encrypt(c.in, c.out, &reason), ENCRYPT_FAILED) << c.in << " -> " << c.out;
        EXPECT_EQ(reason, c.reason) << c.in << " -> " << c.out;
    }
    EXPECT_EQ(test::ReadFile(m_folder / "out"), old);
    EXPECT_EQ(test::ReadFile(m_folder / "in"), test::RandomBytes(1000, 3));
    EXPECT_TRUE(m_target.log.empty()) << "no progress on the failure paths";
    EXPECT_TRUE(Leftovers({"in", "out", "dir", "fifo", "link"}).empty());
}

TEST_F(ProtectedFile, FailedWriteLeavesNoPartialFile) {
    test::WriteFile(m_folder / "in", test::RandomBytes(256 * 1024, 4));
    test::WriteFile(m_folder / "out", {'o', 'l', 'd'});
    // A file-size limit makes the write fail as a full disk would.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    FailReason reason{};
    const int result = Encrypt(m_folder / "in", m_folder / "out", &reason);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, ENCRYPT_FAILED);
    EXPECT_EQ(reason, FailReason::WriteError);
    EXPECT_EQ(test::ReadFile(m_folder / "out"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(Leftovers({"in", "out"}).empty());
}

// Changes the input while it is being encrypted, once the progress reaches a percentage.
class ChangeInputAt : public test::RecordingTarget {
public:
    ChangeInputAt(int percent, std::function<void()> change) : m_percent(percent), m_change(std::move(change)) {}
    long SendJobNotify(int code, const int* value) override {
        if (code == JN_PROGRESS && *value >= m_percent && m_change) std::exchange(m_change, nullptr)();
        return RecordingTarget::SendJobNotify(code, value);
    }
private:
    int m_percent;
    std::function<void()> m_change;
};

void WriteAt(const fs::path& path, int64_t offset, const std::vector<uint8_t>& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(ProtectedFile, InputChangedWhileReadFailsAndLeavesNothing) {
    // What was read would mix two versions, or miss a part: the job fails with a reason of its
    // own, the earlier output stays and no temporary file is left. The input, with or without a
    // clear tail, changes at 20 %, 2 MiB in; the cuts fall in the chunk being read, ahead of the
    // reading, in the last full block and in the clear tail. A file of one chunk is read to its
    // size without asking for its end again, so a growth after that read must show too.
    const int64_t size = (10 << 20) + 100, blocksOnly = (10 << 20) + 96;
    const auto cutTo = [&](int64_t length) { return [&, length] { fs::resize_file(m_folder / "in", static_cast<uintmax_t>(length)); }; };
    const struct {
        const char* what;
        int64_t size;
        std::function<void()> change;
    } cases[] = {
        {"cut to nothing", size, cutTo(0)},
        {"cut a MiB ahead of the reading", size, cutTo(3 << 20)},
        {"cut far ahead of the reading", size, cutTo(9 << 20)},
        {"cut inside the last full block", size, cutTo(size / 32 * 32 - 50)},
        {"cut inside the last block, no clear tail", blocksOnly, cutTo(blocksOnly - 50)},
        {"cut in the clear tail", size, cutTo(size - 1)},
        {"rewritten in place, same size", size, [&] { WriteAt(m_folder / "in", 0, test::RandomBytes(static_cast<size_t>(size), 40)); }},
        {"one block rewritten ahead of the reading", size, [&] { WriteAt(m_folder / "in", 9 << 20, test::RandomBytes(32, 41)); }},
        {"cut ahead of the reading and written back", size,
         [&] {
             const auto whole = test::ReadFile(m_folder / "in");
             fs::resize_file(m_folder / "in", (5 << 20) + 100);
             test::WriteFile(m_folder / "in", whole);
         }},
        {"grown", size,
         [&] {
             std::ofstream(m_folder / "in", std::ios::binary | std::ios::app).write("more", 4);
         }},
        {"a file of one chunk grown after its read", 5000,
         [&] {
             std::ofstream(m_folder / "in", std::ios::binary | std::ios::app).write("more", 4);
         }},
        {"replaced by a rename", size,
         [&] {
             test::WriteFile(m_folder / "new", test::RandomBytes(static_cast<size_t>(size), 42));
             fs::rename(m_folder / "new", m_folder / "in");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(m_folder / "in", test::RandomBytes(static_cast<size_t>(c.size), 6));
        test::WriteFile(m_folder / "out", {'o', 'l', 'd'});
        ChangeInputAt target(20, c.change);
        FailReason reason{};
        EXPECT_EQ(EncryptFile((m_folder / "in").string(), (m_folder / "out").string(), m_trailer,
                              m_maskSource, &target, &reason),
                  ENCRYPT_FAILED);
        EXPECT_EQ(reason, FailReason::InputChanged);
        EXPECT_NE(target.log.back(), (Notification{JN_PROGRESS, 100}));
        EXPECT_EQ(test::ReadFile(m_folder / "out"), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_TRUE(Leftovers({"in", "out"}).empty());
    }
    // Made again by a later run, once the input stands still.
    const auto input = test::ReadFile(m_folder / "in");
    ASSERT_EQ(Encrypt(m_folder / "in", m_folder / "out"), ENCRYPT_OK);
    EXPECT_EQ(test::DecryptProtectedContent(test::ReadFile(m_folder / "out"), m_contentKey, m_maskSource), input);
}

// Runs sharing an output folder: a file at the output path, there before or put there by
// another writer while this one works, is kept and the job fails; an empty path is written.
TEST_F(ProtectedFile, KeptOutputIsNeverReplaced) {
    const std::vector<uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    const struct {
        const char* label;
        bool thereBefore;
        int appearsAtPercent;  // 0: never
        int result;
    } cases[] = {
        {"no file at the output", false, 0, ENCRYPT_OK},
        {"a file there before", true, 0, ENCRYPT_FAILED},
        {"a file put there while writing", false, 50, ENCRYPT_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto input = test::RandomBytes(2 << 20, 9);
        test::WriteFile(m_folder / "in", input);
        fs::remove(m_folder / "out");
        if (c.thereBefore) test::WriteFile(m_folder / "out", theirs);
        ChangeInputAt target(c.appearsAtPercent ? c.appearsAtPercent : 101,
                             [&] { test::WriteFile(m_folder / "out", theirs); });
        FailReason reason{};
        WriteOptions keep;
        keep.existing = ExistingOutput::Keep;
        EXPECT_EQ(EncryptFile((m_folder / "in").string(), (m_folder / "out").string(), m_trailer,
                              m_maskSource, &target, &reason, keep),
                  c.result);
        if (c.result == ENCRYPT_OK) {
            EXPECT_EQ(test::DecryptProtectedContent(test::ReadFile(m_folder / "out"), m_contentKey, m_maskSource),
                      input);
        } else {
            EXPECT_EQ(reason, FailReason::OutputExists);
            EXPECT_EQ(test::ReadFile(m_folder / "out"), theirs);
            if (c.thereBefore) {
                EXPECT_TRUE(target.log.empty()) << "refused before any work";
            }
        }
        EXPECT_TRUE(Leftovers({"in", "out"}).empty());
    }
}

TEST_F(ProtectedFile, InputRemovedWhileReadIsStillReadWhole) {
    // The open handle keeps the content: the protected file is complete and correct.
    const auto input = test::RandomBytes((3 << 20) + 7, 8);
    test::WriteFile(m_folder / "in", input);
    ChangeInputAt target(10, [&] { fs::remove(m_folder / "in"); });
    ASSERT_EQ(EncryptFile((m_folder / "in").string(), (m_folder / "out").string(), m_trailer,
                          m_maskSource, &target),
              ENCRYPT_OK);
    EXPECT_FALSE(fs::exists(m_folder / "in"));
    EXPECT_EQ(test::DecryptProtectedContent(test::ReadFile(m_folder / "out"), m_contentKey, m_maskSource), input);
}

// Where file times are whole seconds, a write in the second of the input's last change leaves
// its times as they were: the writer reads only once that second's slot has passed, so that what
// it reads is the version taken at the open and a write while it reads shows.
class ProtectedFileCoarseTimes : public ProtectedFile {
protected:
    void SetUp() override {
        ProtectedFile::SetUp();
        if (!m_disk.Problem().empty()) {
            GTEST_SKIP() << "needs an ext4 file system of whole-second times, loop-mounted (" << m_disk.Problem() << ")";
        }
    }
    // A few MiB, for several progress messages, written just after a whole second: what follows
    // within the next second falls into the second of its last change.
    std::vector<uint8_t> WriteInputJustNow() {
        test::WaitForNextSecond();
        auto bytes = test::RandomBytes(4 << 20, 50);
        test::WriteFile(m_in, bytes);
        return bytes;
    }
    // Overwrites part of the input in place, ahead of where the writer has read: same size.
    void Patch(std::vector<uint8_t>& input) {
        const auto patch = test::RandomBytes(4096, 51);
        const int fd = ::open(m_in.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, patch.data(), patch.size(), kPatchAt), static_cast<ssize_t>(patch.size()));
        ::close(fd);
        std::copy(patch.begin(), patch.end(), input.begin() + kPatchAt);
    }
    // Whether this process holds the input open: the writer has taken its version.
    bool InputIsOpen() const {
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code gone;
            if (fs::read_symlink(entry.path(), gone) == m_in) return true;
        }
        return false;
    }
    static int64_t RealTimeSeconds() {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec;
    }

    static constexpr long kPatchAt = 3 << 20;
    test::CoarseTimeDisk m_disk{m_folder.Path()};
    fs::path m_in = m_disk / "in.mov";
    fs::path m_out = m_disk / "out.mov";
};

TEST_F(ProtectedFileCoarseTimes, AWriteWhileReadingFailsTheJobInTheSecondOfTheLastChangeToo) {
    auto input = WriteInputJustNow();
    ChangeInputAt target(1, [&] { Patch(input); });
    FailReason reason{};
    EXPECT_EQ(EncryptFile(m_in.string(), m_out.string(), m_trailer, m_maskSource, &target, &reason), ENCRYPT_FAILED)
        << "an output of neither version reported done";
    EXPECT_EQ(reason, FailReason::InputChanged);
    EXPECT_FALSE(fs::exists(m_out));
}

// Between taking the input's version and its first read, the writer waits out the slot: a write
// then falls into the same slot and is read whole; a stop ends the wait at once.
TEST_F(ProtectedFileCoarseTimes, WhileWaitingForTheSlotAWriteIsReadAndAStopEndsTheJob) {
    const struct {
        const char* label;
        bool stop;  // else the input is patched
    } cases[] = {{"patched", false}, {"stopped", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        g_stopRequested = false;
        auto input = WriteInputJustNow();
        const int64_t lastChange = RealTimeSeconds();
        std::atomic<bool> finished{false};
        int result = 0;
        FailReason reason{};
        std::thread job([&] {
            result = EncryptFile(m_in.string(), m_out.string(), m_trailer, m_maskSource, nullptr, &reason);
            finished = true;
        });
        while (!finished && !InputIsOpen()) std::this_thread::yield();
        if (c.stop) {
            g_stopRequested = true;
        } else {
            Patch(input);
        }
        job.join();
        if (c.stop) {
            EXPECT_EQ(result, ENCRYPT_STOPPED);
            EXPECT_EQ(reason, FailReason::Stopped);
            EXPECT_LT(RealTimeSeconds(), lastChange + 2) << "the stop waited for the end of the slot";
            EXPECT_FALSE(fs::exists(m_out));
        } else {
            ASSERT_EQ(result, ENCRYPT_OK) << static_cast<int>(reason);
            EXPECT_TRUE(test::DecryptProtectedContent(test::ReadFile(m_out), m_contentKey, m_maskSource) == input)
                << "not the version as written";
        }
        fs::remove(m_out);
    }
}

}  // namespace
}  // namespace vorn
