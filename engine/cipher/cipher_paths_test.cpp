// Every cipher path the processor can run against the byte-table reference, both ways, on one
// table of cases: the known answers, then random keys, masks and runs of odd lengths, in place
// and out of place, at unaligned addresses, with one instance re-keyed and re-masked between
// cases. Each run is decrypted back from the reference's output.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/cipher/block_cipher.h"
#include "engine/cipher/cipher_dispatch.h"
#include "engine/cipher/cipher_known_answers_test.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

using cipher::CipherPath;

using test::FromHex;

// A run of blocks: new key or not, mask source, length, and where in and out sit.
struct RunCase {
    // When false, the case keeps the key of the case before it, so the cipher's already loaded
    // schedule is used again.
    bool rekey;
    // A new mask without a new key makes FoldMask replace the mask in a schedule that stays
    // loaded.
    bool newMask;
    size_t blocks;
    bool inPlace;
    size_t misalign;  // bytes added to both addresses
};

// The order of the rows matters, because each row with a false flag inherits key or mask from the
// rows above. Lengths sit on and beside powers of two (15, 16, 17 or 511, 512, 513) to reach both
// the grouped loops and their leftovers: the AES-NI path splits 17 blocks into two groups of six
// and five single blocks. The last row checks that a run of zero blocks writes nothing. Keep
// misalign at 32 or less, or the checks past the run would leave the buffers.
const RunCase kRuns[] = {
    {true, true, 1, false, 0},    {false, false, 2, true, 0},    {false, true, 7, false, 1},
    {false, false, 15, true, 3},  {true, false, 16, false, 0},   {false, true, 17, true, 5},
    {false, false, 31, false, 0}, {true, true, 32, true, 7},     {false, false, 33, false, 0},
    {false, true, 47, true, 0},   {true, true, 511, false, 13},  {false, false, 512, true, 0},
    {false, true, 513, true, 1},  {true, true, 1000, false, 32}, {false, false, 3, true, 0},
    {false, true, 0, false, 0},
};

// The reference procedure: ApplyKeyMask then EncryptBlock on each block.
std::vector<uint8_t> ReferenceOf(const Key256& key, const Key256& maskSource,
                                 const uint8_t* data, size_t blocks) {
    // A fresh instance driven through the single-block call does not consult the path choice, so
    // the expected bytes stay independent of the path being forced.
    BlockCipher reference;
    reference.SetKey(key, false);
    std::vector<uint8_t> out(data, data + 32 * blocks);
    for (size_t i = 0; i < blocks; ++i) {
        std::span<uint8_t, 32> block(out.data() + 32 * i, 32);
        ApplyKeyMask(block, maskSource);
        reference.EncryptBlock(block.data(), block.data());
    }
    return out;
}

// Runs each test once per cipher path. The forced path is process-wide state, so it is set before
// each test and cleared after it.
class CipherPathTest : public ::testing::TestWithParam<CipherPath> {
protected:
    void SetUp() override {
        // A path this processor lacks is reported as skipped, not as failed, so the suite can run
        // on any machine.
        if (!cipher::ForceCipherPath(GetParam())) {
            GTEST_SKIP() << "this processor cannot run the "
                         << cipher::CipherPathName(GetParam()) << " path";
        }
    }
    void TearDown() override { cipher::ForceCipherPath(std::nullopt); }
};

TEST_P(CipherPathTest, KnownAnswers) {
    // Without this check a forcing that had no effect would let another path pass in this one's
    // name.
    ASSERT_EQ(cipher::ActiveCipherPath(), GetParam());
    const Key256 zeroMask{};  // a zero mask source leaves blocks unchanged
    // The same two instances serve all the answers, so a schedule left over from the first key
    // would show up as a wrong result on the second.
    BlockCipher cipher, decryptor;
    for (const auto& answer : test::kCipherKnownAnswers) {
        cipher.SetKey(test::KeyFromHex(answer.key), false);
        std::vector<uint8_t> block = FromHex(answer.input);
        cipher.EncryptMaskedBlocks(block.data(), block.data(), 1, zeroMask);
        EXPECT_EQ(block, FromHex(answer.output)) << answer.key << " / " << answer.input;

        decryptor.SetKey(test::KeyFromHex(answer.key), true);
        block = FromHex(answer.output);
        decryptor.DecryptMaskedBlocks(block.data(), block.data(), 1, zeroMask);
        EXPECT_EQ(block, FromHex(answer.input)) << "decrypting " << answer.output;
    }
}

TEST_P(CipherPathTest, RunsMatchReference) {
    // The fixed seed gives the same keys, masks and data on every run, so a failure can be
    // repeated.
    std::mt19937_64 random(20261215);
    auto fill = [&](uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(random());
    };
    Key256 key{}, maskSource{};
    BlockCipher cipher, decryptor;
    // The instances, key and mask carry over from one pass to the next, while the generator moves
    // on, so each pass runs the same table on new data.
    for (int pass = 0; pass < 4; ++pass) {
        for (const RunCase& run : kRuns) {
            if (run.rekey) {
                fill(key.data(), 32);
                cipher.SetKey(key, false);
                // Both ciphers are re-keyed together; the decryptor has to follow every key the
                // data is encrypted under.
                decryptor.SetKey(key, true);
            }
            if (run.newMask) fill(maskSource.data(), 32);
            const size_t bytes = 32 * run.blocks;
            // The 64 spare bytes cover up to 32 of misalignment and 32 to watch behind the run.
            // With 1000 blocks at misalign 32, the run takes bytes 32 to 32031 and the watched
            // ones end at 32063, the last byte of the buffer.
            std::vector<uint8_t> in(bytes + 64), out(bytes + 64, 0xA5);
            uint8_t* source = in.data() + run.misalign;
            fill(source, bytes);
            // Copied now because an in-place run overwrites source; the expected output is
            // computed before encrypting for the same reason.
            const std::vector<uint8_t> plain(source, source + bytes);
            const std::vector<uint8_t> expected = ReferenceOf(key, maskSource, source, run.blocks);
            uint8_t* target = run.inPlace ? source : out.data() + run.misalign;
            // A snapshot of the 32 bytes behind the run, compared afterwards to catch a kernel
            // that stores a whole group where fewer blocks remain. For zero blocks it begins at
            // target itself.
            const std::vector<uint8_t> pastRun(target + bytes, target + bytes + 32);
            cipher.EncryptMaskedBlocks(source, target, run.blocks, maskSource);
            // Stops the test at the first mismatch, with the run length, placement and pass needed
            // to find the case.
            ASSERT_EQ(std::vector<uint8_t>(target, target + bytes), expected)
                << run.blocks << " blocks, " << (run.inPlace ? "in place" : "out of place")
                << ", pass " << pass;
            EXPECT_EQ(std::vector<uint8_t>(target + bytes, target + bytes + 32), pastRun)
                << "bytes past a run of " << run.blocks << " blocks changed";

            // Back: the reference's output, wherever it sits, decrypts to the plaintext.
            std::copy(expected.begin(), expected.end(), target);
            uint8_t* back = run.inPlace ? target : source;
            const std::vector<uint8_t> pastBack(back + bytes, back + bytes + 32);
            decryptor.DecryptMaskedBlocks(target, back, run.blocks, maskSource);
            ASSERT_EQ(std::vector<uint8_t>(back, back + bytes), plain)
                << "decrypting " << run.blocks << " blocks, "
                << (run.inPlace ? "in place" : "out of place") << ", pass " << pass;
            EXPECT_EQ(std::vector<uint8_t>(back + bytes, back + bytes + 32), pastBack)
                << "bytes past a decrypted run of " << run.blocks << " blocks changed";
        }
    }
}

// Reference is among the paths as well, which checks its masked loops against the block-by-block
// procedure.
INSTANTIATE_TEST_SUITE_P(EveryPath, CipherPathTest, ::testing::ValuesIn(cipher::kAllCipherPaths),
                         [](const auto& pathInfo) {
                             // The path name becomes part of the test name, where GoogleTest
                             // accepts only letters, digits and underscores; a new path's name has
                             // to respect that.
                             return std::string(cipher::CipherPathName(pathInfo.param));
                         });

TEST(CipherDispatchTest, FastestSupportedPathIsChosenAndForcingIsUndone) {
    // Clears any forced path first, so that the value read next is the automatic choice.
    cipher::ForceCipherPath(std::nullopt);
    const CipherPath chosen = cipher::ActiveCipherPath();
    EXPECT_TRUE(cipher::CipherPathSupported(chosen));
    for (CipherPath path : cipher::kAllCipherPaths) {
        // Only the paths listed before the chosen one are faster, and each of them must be
        // unsupported. If AesNi was chosen, Vaes512 and Vaes256 are checked.
        if (path == chosen) break;
        EXPECT_FALSE(cipher::CipherPathSupported(path)) << cipher::CipherPathName(path);
    }
    // Table is supported on every processor, so this forcing succeeds wherever the test runs.
    ASSERT_TRUE(cipher::ForceCipherPath(CipherPath::Table));
    EXPECT_EQ(cipher::ActiveCipherPath(), CipherPath::Table);
    cipher::ForceCipherPath(std::nullopt);
    EXPECT_EQ(cipher::ActiveCipherPath(), chosen);
    for (CipherPath path : cipher::kAllCipherPaths) {
        // Each name must lead back to its own path, which would fail if two paths shared a name or
        // one fell through to "unknown".
        EXPECT_EQ(cipher::CipherPathFromName(cipher::CipherPathName(path)), path);
    }
}

}  // namespace
}  // namespace vorn
