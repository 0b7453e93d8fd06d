/*
 * Checks the block cipher against fixed vectors and against itself. Known answers pin the output
 * for given keys, while the round trip, rekeying and bulk tests compare two ways of reaching the
 * same bytes. A cipher object is keyed for one direction by the second argument of SetKey, false
 * to encrypt and true to decrypt, so tests that go both ways hold two objects. The mask tests
 * cover the XOR step that EncryptMaskedBlocks applies ahead of the cipher.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/cipher/block_cipher.h"
#include "engine/cipher/cipher_known_answers_test.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

using test::FromHex;
using test::RandomKey;
using test::ToHex;

class CipherKnownAnswer : public ::testing::TestWithParam<test::CipherKnownAnswer> {};

TEST_P(CipherKnownAnswer, EncryptsAndDecryptsBack) {
    const auto& [keyHex, inputHex, outputHex] = GetParam();
    const Key256 key = test::KeyFromHex(keyHex);
    const auto input = FromHex(inputHex);
    BlockCipher encryptor, decryptor;
    ASSERT_EQ(encryptor.SetKey(key, false), 1);
    ASSERT_EQ(decryptor.SetKey(key, true), 1);

    uint8_t out[32];
    encryptor.EncryptBlock(input.data(), out);
    EXPECT_EQ(ToHex(out, 32), outputHex);

    // Input and output may be the same buffer, so a path that stores a block before it has read
    // all of it would fail here.
    uint8_t inPlace[32];
    std::memcpy(inPlace, input.data(), 32);
    encryptor.EncryptBlock(inPlace, inPlace);
    EXPECT_EQ(ToHex(inPlace, 32), outputHex);

    decryptor.DecryptBlock(inPlace, inPlace);
    EXPECT_EQ(ToHex(inPlace, 32), inputHex);
}

INSTANTIATE_TEST_SUITE_P(Table, CipherKnownAnswer, ::testing::ValuesIn(test::kCipherKnownAnswers));

TEST(CipherKeySchedule, RotatesTheOtherWayFromFips197) {
    BlockCipher cipher;
    cipher.SetKey(test::KeyFromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), false);
    auto wordHex = [&](int w) {
        uint8_t bytes[4];
        std::memcpy(bytes, &cipher.RoundKeys()[w], 4);
        return ToHex(bytes, 4);
    };
    EXPECT_EQ(wordHex(0), "00010203");
    // Word 8 is word 0 ^ SubWord(rotated word 7) ^ round constant 1. Word 7 is 1c1d1e1f; rotated
    // to 1f1c1d1e it substitutes to c09ca472, the constant makes that c19ca472, and word 0
    // (00010203) gives c19da671.
    EXPECT_EQ(wordHex(8), "c19da671");  // FIPS-197 AES-256 gives a573c29f
    // The last word: 15 round keys of 8 words each make 120.
    EXPECT_EQ(wordHex(119), "5d0e2221");
}

TEST(CipherKeySchedule, RekeyingReplacesTheWholeSchedule) {
    const Key256 first = RandomKey(1);
    const Key256 second = RandomKey(2);
    BlockCipher reused, fresh;
    reused.SetKey(first, false);
    // Changes key and direction at once, so that anything left from the first key or from the
    // inverse schedule would show below.
    reused.SetKey(second, true);
    reused.SetKey(second, false);
    fresh.SetKey(second, false);
    EXPECT_EQ(reused.RoundKeys(), fresh.RoundKeys());
    const auto block = test::RandomBytes(32, 3);
    uint8_t a[32], b[32];
    reused.EncryptBlock(block.data(), a);
    fresh.EncryptBlock(block.data(), b);
    EXPECT_EQ(0, std::memcmp(a, b, 32));
}

TEST(CipherRoundTrip, RandomKeysAndBlocks) {
    for (uint32_t seed = 0; seed < 64; ++seed) {
        const Key256 key = RandomKey(seed);
        const auto block = test::RandomBytes(32, seed + 1000);
        BlockCipher encryptor, decryptor;
        encryptor.SetKey(key, false);
        decryptor.SetKey(key, true);
        uint8_t work[32];
        encryptor.EncryptBlock(block.data(), work);
        decryptor.DecryptBlock(work, work);
        ASSERT_EQ(0, std::memcmp(work, block.data(), 32)) << "seed " << seed;
    }
}

TEST(KeyMask, IsItsOwnInverseAndVanishesForAZeroSource) {
    const Key256 source = RandomKey(7);
    const auto original = test::RandomBytes(32, 8);
    Block block;
    std::copy(original.begin(), original.end(), block.begin());
    ApplyKeyMask(block, source);
    // Without this, a mask that changes nothing would pass the self-inverse check.
    EXPECT_FALSE(std::equal(block.begin(), block.end(), original.begin()));
    ApplyKeyMask(block, source);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), original.begin()));

    // Every index is then 0 and source[0] is 0, so the mask is all zeros.
    const Key256 zero{};
    ApplyKeyMask(block, zero);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), original.begin()));
}

TEST(KeyMask, IndexesTheSourceByItsOwnBytes) {
    Key256 source{};
    // Values run from 33 to 250, so none fits as an index unreduced. For i = 0, 33 % 32 = 1 and
    // mask[0] is source[1] = 40. As 7 is odd, the 32 indexes all differ.
    for (int i = 0; i < 32; ++i) source[i] = static_cast<uint8_t>(i * 7 + 33);  // wraps mod 32
    const Block mask = KeyMaskOf(source);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(mask[i], source[source[i] % 32]) << i;
}

TEST(MaskedBlocks, EqualMaskThenEncryptPerBlock) {
    const Key256 key = RandomKey(11);
    const Key256 source = RandomKey(12);
    // An odd count leaves a lone block after the pairs that the VAES paths work in.
    const auto plain = test::RandomBytes(32 * 9, 13);
    BlockCipher cipher;
    cipher.SetKey(key, false);
    std::vector<uint8_t> bulk(plain.size());
    cipher.EncryptMaskedBlocks(plain.data(), bulk.data(), 9, source);
    for (size_t i = 0; i < 9; ++i) {
        Block block;
        std::memcpy(block.data(), plain.data() + 32 * i, 32);
        ApplyKeyMask(block, source);
        cipher.EncryptBlock(block.data(), block.data());
        EXPECT_EQ(0, std::memcmp(block.data(), bulk.data() + 32 * i, 32)) << "block " << i;
    }
}

}  // namespace
}  // namespace vorn
