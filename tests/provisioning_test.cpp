/*
 * Writes small ini files into a scratch folder and checks what LoadProvisioning makes of them. Ini
 * builds the text, leaving out any key whose value is empty, so one helper serves both complete
 * and broken files. The broken ones run through a parameterised test: each must yield no
 * provisioning and an error that names the file and the key at fault without quoting a key value.
 * A complete file must give back its values, with the hexadecimal keys decoded to bytes.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "provisioning.h"
#include "test_support.h"

namespace vorn {
namespace {

// The parentheses matter: braces would make a string of two characters instead of 64 times 'a'.
const std::string kHexA(64, 'a');
// 64 digits in mixed case, so that reading them back also shows that both cases are accepted.
const std::string kHexB = "0123456789ABCDEFabcdef0123456789ABCDEFabcdef0123456789abcdef0123";

std::string Ini(const std::string& address, const std::string& token, const std::string& standard,
                const std::string& alternate, const std::string& mask) {
    std::string text = "[service]\n";
    if (!address.empty()) text += "ServiceBaseAddress=" + address + "\n";
    if (!token.empty()) text += "ListCommandToken=" + token + "\n";
    text += "[keys]\n";
    if (!standard.empty()) text += "StandardBuiltinKey=" + standard + "\n";
    if (!alternate.empty()) text += "AlternateBuiltinKey=" + alternate + "\n";
    if (!mask.empty()) text += "TemplateMaskTable=" + mask + "\n";
    return text;
}

struct BrokenCase {
    std::string text;
    std::string namedKey;
};

class BrokenProvisioning : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenProvisioning, NamesTheFileAndTheKeyButNoValue) {
    test::ScratchFolder folder;
    const auto path = (folder / "vorn.ini").string();
    std::ofstream(path) << GetParam().text;
    const auto load = LoadProvisioning(path);
    EXPECT_FALSE(load.provisioning.has_value());
    EXPECT_NE(load.error.find(path), std::string::npos) << load.error;
    EXPECT_NE(load.error.find(GetParam().namedKey), std::string::npos) << load.error;
    // The 16-digit run catches a value quoted in part. It occurs twice in kHexB, so it is still
    // present in the rows that drop or replace the first digit.
    for (const std::string& secret : {kHexA, kHexB, std::string("0123456789ABCDEF")}) {
        EXPECT_EQ(load.error.find(secret), std::string::npos) << load.error;
    }
}

// The lengths miss 64 by one on either side: substr(1) leaves 63 digits and the added "0" makes
// 65. The "g" row keeps the length but has a character that is not hexadecimal. An address is
// refused without its scheme and also with a trailing slash. The last row lacks several keys, and
// the error must name the address.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenProvisioning,
    ::testing::Values(
        BrokenCase{Ini("http://127.0.0.1:3740", kHexA, kHexB, kHexA, ""), "TemplateMaskTable"},
        BrokenCase{Ini("http://127.0.0.1:3740", kHexA, kHexB.substr(1), kHexA, kHexA), "StandardBuiltinKey"},
        BrokenCase{Ini("http://127.0.0.1:3740", kHexA, kHexB + "0", kHexA, kHexA), "StandardBuiltinKey"},
        BrokenCase{Ini("http://127.0.0.1:3740", kHexA, kHexA, "g" + kHexB.substr(1), kHexA), "AlternateBuiltinKey"},
        BrokenCase{Ini("http://127.0.0.1:3740", "", kHexA, kHexB, kHexA), "ListCommandToken"},
        BrokenCase{Ini("127.0.0.1:3740", kHexA, kHexA, kHexB, kHexA), "ServiceBaseAddress"},
        BrokenCase{Ini("http://127.0.0.1:3740/", kHexA, kHexA, kHexB, kHexA), "ServiceBaseAddress"},
        BrokenCase{"[keys]\nStandardBuiltinKey=" + kHexB + "\n", "ServiceBaseAddress"}));

TEST(Provisioning, MissingFileIsNamed) {
    const auto load = LoadProvisioning("/nonexistent/vorn.ini");
    EXPECT_FALSE(load.provisioning.has_value());
    EXPECT_NE(load.error.find("/nonexistent/vorn.ini"), std::string::npos);
}

TEST(Provisioning, ReadsEveryValue) {
    test::ScratchFolder folder;
    const auto path = (folder / "vorn.ini").string();
    // The leading comment line must be skipped without disturbing the section after it.
    std::ofstream(path) << "; comment\n" << Ini("https://svc.example:8443", kHexA, kHexB, kHexA, kHexB);
    const auto load = LoadProvisioning(path);
    ASSERT_TRUE(load.provisioning.has_value()) << load.error;
    EXPECT_EQ(load.provisioning->serviceBaseAddress, "https://svc.example:8443");
    EXPECT_EQ(load.provisioning->listCommandToken, kHexA);
    // 64 digits decode to 32 bytes; ToHex writes lower case, so the expected text is kHexB in
    // lower case.
    EXPECT_EQ(test::ToHex(load.provisioning->keys.standard.data(), 32),
              "0123456789abcdefabcdef0123456789abcdefabcdef0123456789abcdef0123");
    EXPECT_EQ(test::ToHex(load.provisioning->keys.alternate.data(), 32), kHexA);
}

}  // namespace
}  // namespace vorn
