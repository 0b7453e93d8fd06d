#include "engine/hex_text.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

struct ParseCase {
    const char* text;
    std::optional<std::vector<uint8_t>> bytes;
};

TEST(HexText, ParsesOnlyWholeDigitPairs) {
    const ParseCase cases[] = {
        {"", std::vector<uint8_t>{}},
        {"00ff7A", std::vector<uint8_t>{0x00, 0xff, 0x7a}},
        {"AbCd", std::vector<uint8_t>{0xab, 0xcd}},
        {"abc", std::nullopt},    // odd count
        {"0g", std::nullopt},     // not a digit
        {"00 11", std::nullopt},  // no separators
        {"-1", std::nullopt},
        {"0x12", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHexText(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(HexText, WritesLowerCaseAndReadsItBack) {
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
    const std::string text = ToHexText(all);
    EXPECT_EQ(text.substr(0, 8), "00010203");
    EXPECT_EQ(text.substr(text.size() - 4), "feff");
    EXPECT_EQ(ParseHexText(text), all);
}

TEST(HexText, ChecksLengthAndDigits) {
    EXPECT_TRUE(IsHexText("0aF9", 4));
    EXPECT_FALSE(IsHexText("0aF9", 6));
    EXPECT_FALSE(IsHexText("0aG9", 4));
    EXPECT_TRUE(IsHexText("", 0));
}

}  // namespace
}  // namespace vorn
