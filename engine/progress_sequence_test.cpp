// The streaming writer against a naive model of the block-by-block procedure: the same bytes,
// the same progress messages (each change of the whole percentage after a 32-byte chunk, then
// 100), and a stop between runs that leaves no file behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/cipher/block_cipher.h"
#include "engine/cipher/cipher_dispatch.h"
#include "engine/protected_file.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Keeps the percentages in the order they arrive and can request a stop from inside the
// notification, which places the stop at a known percentage without a second thread.
class ProgressRecorder : public JobNotifyTarget {
public:
    long SendJobNotify(int code, const int* value) override {
        if (code == JN_PROGRESS) percents.push_back(*value);
        if (stopAt >= 0 && *value >= stopAt) g_stopRequested = true;
        return 0;
    }
    std::vector<int> percents;
    // Negative means never stop; 0 would already stop at the first message.
    int stopAt = -1;
};

struct NaiveResult {
    std::vector<uint8_t> bytes;
    std::vector<int> percents;
};

// The procedure one 32-byte chunk at a time, with the byte-table reference.
NaiveResult NaiveProtect(const std::vector<uint8_t>& input, const Key256& key,
                         const Key256& maskSource, const ProtectionTrailer& trailer) {
    // A cipher object of its own, so the expected bytes do not depend on the state of the
    // ContentCipher that the fixture sets up.
    BlockCipher reference;
    reference.SetKey(key, false);
    // Starts as a copy of the input, so a tail shorter than 32 bytes stays as it was: of 33 bytes,
    // the first 32 are encrypted and the last is kept.
    NaiveResult result{input, {}};
    const auto total = static_cast<int64_t>(input.size());
    int64_t processed = 0;
    int lastPercent = 0;
    for (size_t offset = 0; offset < input.size(); offset += 32) {
        const size_t n = std::min<size_t>(32, input.size() - offset);
        if (n == 32) {
            // The span refers to the result itself, so mask and cipher both work in place. The
            // mask has to come first, since the cipher's input is the masked block.
            std::span<uint8_t, 32> block(result.bytes.data() + offset, 32);
            ApplyKeyMask(block, maskSource);
            reference.EncryptBlock(block.data(), block.data());
        }
        processed += static_cast<int64_t>(n);
        // Truncated, and sensitive to the order of the floating-point steps: for 3200 bytes, the
        // 29th chunk gives 0.29 * 100.0, just below 29, so 28 stands and the next message is 30.
        // Integer arithmetic would report 29 and change the expected sequence.
        const int percent = static_cast<int>(static_cast<double>(processed) /
                                             static_cast<double>(total) * 100.0);
        if (percent != lastPercent) {
            result.percents.push_back(percent);
            lastPercent = percent;
        }
    }
    const auto tail = trailer.Serialize();
    result.bytes.insert(result.bytes.end(), tail.begin(), tail.end());
    // Sent whatever the loop reported, so 33 bytes give 96, 100, 100, and an empty input, which
    // never reaches the division, gives a single 100.
    result.percents.push_back(100);
    return result;
}

class StreamingWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // folders.
        m_dir = fs::temp_directory_path() /
                ("vorn-progress-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        std::mt19937_64 random(7);
        for (auto& b : m_key) b = static_cast<uint8_t>(random());
        for (auto& b : m_maskSource) b = static_cast<uint8_t>(random());
        // EncryptFile is passed no key, so it is set on ContentCipher here; the model receives the
        // same m_key directly.
        ContentCipher.SetKey(m_key, false);
        m_trailer.templateValue = 1;
        m_trailer.templateNumber = 6000;
        // The flag is global and outlives a test, so a stop left over from an earlier one would
        // end the next run early.
        g_stopRequested = false;
    }
    void TearDown() override {
        g_stopRequested = false;
        fs::remove_all(m_dir);
    }
    // Also stores the bytes in m_input, which the model reads, so it must be called before
    // NaiveProtect. The size is the seed, so a given size always produces the same content.
    std::string WriteInput(size_t size) {
        std::vector<uint8_t> data(size);
        std::mt19937 random(static_cast<unsigned>(size));
        for (auto& b : data) b = static_cast<uint8_t>(random());
        m_input = data;
        const auto path = m_dir / ("input-" + std::to_string(size));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
        return path.string();
    }
    static std::vector<uint8_t> ReadAll(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    fs::path m_dir;
    Key256 m_key{}, m_maskSource{};
    ProtectionTrailer m_trailer;
    std::vector<uint8_t> m_input;
};

TEST_F(StreamingWriterTest, BytesAndProgressEqualTheBlockByBlockProcedure) {
    const size_t kMiB = size_t{1} << 20;
    // The sizes sit around the 32-byte chunk and the mebibyte: empty, one byte short, exact, one
    // byte over, and large inputs with and without a tail. For example, 100017 is 3125 whole
    // chunks and 17 bytes left over.
    for (size_t size : {size_t{0}, size_t{31}, size_t{32}, size_t{33}, size_t{3200},
                        size_t{100000 + 17}, kMiB, kMiB + 32, 5 * kMiB + 5, 17 * kMiB + 33}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string input = WriteInput(size);
        const std::string output = (m_dir / "out.bin").string();
        ProgressRecorder progress;
        ASSERT_EQ(EncryptFile(input, output, m_trailer, m_maskSource, &progress), ENCRYPT_OK);
        const NaiveResult expected = NaiveProtect(m_input, m_key, m_maskSource, m_trailer);
        EXPECT_EQ(progress.percents, expected.percents);
        EXPECT_TRUE(ReadAll(output) == expected.bytes);
    }
}

TEST_F(StreamingWriterTest, EveryCipherPathWritesTheSameFile) {
    const std::string input = WriteInput(300000 + 9);
    const NaiveResult expected = NaiveProtect(m_input, m_key, m_maskSource, m_trailer);
    for (auto path : cipher::kAllCipherPaths) {
        // A path that ForceCipherPath turns down is skipped, so the paths covered depend on the
        // machine.
        if (!cipher::ForceCipherPath(path)) continue;
        const std::string output = (m_dir / "out.bin").string();
        ASSERT_EQ(EncryptFile(input, output, m_trailer, m_maskSource, nullptr), ENCRYPT_OK);
        EXPECT_TRUE(ReadAll(output) == expected.bytes) << cipher::CipherPathName(path);
    }
    cipher::ForceCipherPath(std::nullopt);
}

TEST_F(StreamingWriterTest, StopBetweenRunsLeavesNoFile) {
    // One percent of this input is about 31,000 bytes, far more than a chunk, so no percentage is
    // skipped and the recorder trips exactly at stopAt.
    const std::string input = WriteInput(3 * (size_t{1} << 20) + 100);
    const fs::path output = m_dir / "out.bin";
    for (int stopAt : {1, 40, 99}) {
        ProgressRecorder progress;
        progress.stopAt = stopAt;
        // SetUp runs once for the whole test, and the previous round left the flag set.
        g_stopRequested = false;
        EXPECT_EQ(EncryptFile(input, output.string(), m_trailer, m_maskSource, &progress),
                  ENCRYPT_STOPPED);
        // The stop is honoured before the next run: no message after the one that set it.
        ASSERT_FALSE(progress.percents.empty());
        EXPECT_EQ(progress.percents.back(), stopAt);
        EXPECT_FALSE(fs::exists(output));
        // Counts every entry instead of looking for one name, so a temporary file left under a
        // random dot name would show up too.
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir)) ++entries;
        EXPECT_EQ(entries, 1u) << "only the input remains";
    }
}

}  // namespace
}  // namespace vorn
