/*
 * Checks that key text built by MakeTemplateKeyText comes back through PrepareTemplateKeys as the
 * same content key, and fixes the results for empty and damaged text. Expectations are compared
 * with the globals that PrepareTemplateKeys overwrites, so the order of calls within a test
 * matters, and some tests prepare a different template first to expose leftovers. The HexToBytes
 * table runs without the key fixture because that function reads no keys.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/template_keys.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

// Longer arguments are cut to the 128 and 16 characters the fields take; shorter ones leave the
// rest of a field as AuthorityPlate initialises it.
AuthorityPlate PlateWith(int32_t id, const std::string& keyText, int32_t value = 1,
                         const std::string& code = "abcdefghijklmnop") {
    AuthorityPlate plate;
    plate.m_id = id;
    plate.m_value = value;
    std::memcpy(plate.m_keyHex.data(), keyText.data(), std::min<size_t>(keyText.size(), 128));
    std::memcpy(plate.m_code.data(), code.data(), std::min<size_t>(code.size(), 16));
    return plate;
}

class TemplateKeys : public ::testing::Test {
protected:
    void SetUp() override { test::InstallDevelopmentKeys(); }
    const BuiltinKeys& Keys() const { return InstalledBuiltinKeys(); }
};

struct RelationCase {
    int32_t id;
    bool innerUpper, outerUpper;
};

class KeyRelation : public TemplateKeys, public ::testing::WithParamInterface<RelationCase> {};

TEST_P(KeyRelation, KeyTextUnwrapsToTheContentKey) {
    const auto [id, innerUpper, outerUpper] = GetParam();
    for (uint32_t seed = 0; seed < 16; ++seed) {
        const Key256 contentKey = test::RandomKey(seed);
        const std::string text = MakeTemplateKeyText(contentKey, id, innerUpper, outerUpper);
        // An empty text means a digit was masked to zero; stopping here keeps that from showing up
        // as a wrong key below.
        ASSERT_EQ(text.size(), 128u);
        PrepareTemplateKeys(PlateWith(id, text));
        EXPECT_EQ(ContentKey, contentKey) << "seed " << seed;
    }
    EXPECT_EQ(ActiveBuiltinKey, id == 6000 ? Keys().alternate : Keys().standard);
}

// Both numbers and both settings of each digit case occur, though not all eight combinations.
INSTANTIATE_TEST_SUITE_P(BothBuiltinKeysAndDigitCases, KeyRelation,
                         ::testing::Values(RelationCase{1001, false, false},
                                           RelationCase{1001, true, false},
                                           RelationCase{6000, false, true},
                                           RelationCase{6000, true, true}));

TEST_F(TemplateKeys, OnlyNumber6000SelectsTheAlternateKey) {
    // 5999 and 6001 border the special number, and 1001 after 6000 shows that the alternate key
    // does not stick. Empty key text is enough, since the choice depends on the number alone.
    for (int32_t id : {0, -1, 5999, 6001, 6000, 1001}) {
        PrepareTemplateKeys(PlateWith(id, ""));
        EXPECT_EQ(ActiveBuiltinKey, id == 6000 ? Keys().alternate : Keys().standard) << id;
    }
}

TEST_F(TemplateKeys, TrailerValuesPassUnchanged) {
    // The code has 19 characters, so PlateWith drops "XYZ". The 16 that remain leave no room for a
    // terminator, hence the explicit length in the check.
    PrepareTemplateKeys(PlateWith(-7, "", -123, "0123456789abcdefXYZ"));
    EXPECT_EQ(SelectedPlateId, -7);
    EXPECT_EQ(SelectedPlateValue, -123);
    EXPECT_EQ(std::string(SelectedPlateCode.data(), 16), "0123456789abcdef");
}

TEST_F(TemplateKeys, AZeroAmongTheUnmaskedBytesGivesTheDecryptionOfZeros) {
    BlockCipher reference;
    reference.SetKey(Keys().alternate, true);
    Key256 expected{};
    reference.DecryptBlock(expected.data(), expected.data());
    ApplyKeyMask(expected, Keys().alternate);

    // A first byte equal to its mask byte unmasks to zero.
    const auto& table = Keys().maskTable;
    // This is the mask for k = 0; XORed with itself it gives zero. The other 63 bytes come from
    // valid key text, so a single zero must be enough to discard them.
    const uint8_t maskByte0 = table[(table[0] + 1) % 32];
    std::string text = test::ToHex(&maskByte0, 1) + MakeTemplateKeyText(test::RandomKey(2), 6000).substr(2);
    // Leaves a different key in ContentKey, so a stale value cannot pass for the expected one.
    PrepareTemplateKeys(PlateWith(1001, MakeTemplateKeyText(test::RandomKey(1), 1001)));
    PrepareTemplateKeys(PlateWith(6000, text));
    EXPECT_EQ(ContentKey, expected);
}

TEST_F(TemplateKeys, EmptyKeyTextStillSetsTrailerValuesAndBuiltinKey) {
    // Number 6000 makes the alternate key active first; otherwise the final check could pass
    // without any switch back to the standard key.
    PrepareTemplateKeys(PlateWith(6000, MakeTemplateKeyText(test::RandomKey(1), 6000)));
    PrepareTemplateKeys(PlateWith(42, "", 9, "code"));
    EXPECT_EQ(SelectedPlateId, 42);
    EXPECT_EQ(SelectedPlateValue, 9);
    EXPECT_EQ(std::string(SelectedPlateCode.data()), "code");
    EXPECT_EQ(ActiveBuiltinKey, Keys().standard);
}

TEST_F(TemplateKeys, ResultDoesNotDependOnTheEarlierTemplate) {
    const AuthorityPlate plate = PlateWith(1001, MakeTemplateKeyText(test::RandomKey(5), 1001));
    PrepareTemplateKeys(plate);
    // A copy is needed because the next call overwrites the global.
    const Key256 once = ContentKey;
    PrepareTemplateKeys(PlateWith(6000, MakeTemplateKeyText(test::RandomKey(6), 6000)));
    PrepareTemplateKeys(plate);
    EXPECT_EQ(ContentKey, once);
    EXPECT_EQ(ActiveBuiltinKey, Keys().standard);
}

struct HexCase {
    std::string text;
    size_t count;
    int result;
    std::vector<uint8_t> bytes;
};

class HexDecoding : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexDecoding, ReadsPairsAsTheRuntimeScanDoes) {
    const auto& c = GetParam();
    // The 0xEE filler occurs in no expected result, so an unwritten byte shows up on success and a
    // written one on failure.
    std::vector<uint8_t> out(c.bytes.empty() ? 4 : c.bytes.size(), 0xEE);
    EXPECT_EQ(HexToBytes(c.text.c_str(), out.data(), c.count), c.result);
    if (c.result == 0) {
        EXPECT_EQ(out, c.bytes);
    } else {
        EXPECT_EQ(out, std::vector<uint8_t>(4, 0xEE)) << "nothing may be written";
    }
}

// In the fourth row " f" skips the space, "+e" gives 0x0e and "-1" wraps to 0xff. In the fifth,
// "zz" has no digit and gives 0, "1z" stops after the 1, and "0x" reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, HexDecoding,
    ::testing::Values(HexCase{"0a1B", 4, 0, {0x0a, 0x1b}},
                      HexCase{"abc", 3, 0, {0xab, 0x0c}},      // odd count: last digit alone
                      HexCase{"ab", 4, -1, {}},                // shorter than count
                      HexCase{" f+e-1", 6, 0, {0x0f, 0x0e, 0xff}},
                      HexCase{"zz1z0x", 6, 0, {0x00, 0x01, 0x00}},
                      HexCase{"ffee", 2, 0, {0xff}}));

}  // namespace
}  // namespace vorn
