// Strict hexadecimal text for digests, salts, settings and test vectors. Stored template key
// texts are read by HexToBytes (template_keys.h) instead: its lenient scan rules are part of
// the key format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// The value of one hexadecimal digit, either case; -1 for any other character.
int HexDigitValue(char ch);

// Two lower-case digits per byte.
std::string ToHexText(std::span<const uint8_t> bytes);

// The bytes of `text`: an even number of digits, either case, nothing else; nullopt otherwise.
std::optional<std::vector<uint8_t>> ParseHexText(std::string_view text);

// True when `text` is exactly `digits` hexadecimal digits.
bool IsHexText(std::string_view text, size_t digits);

}  // namespace vorn
