// Constant tables of the cipher, equal to the published FIPS-197 ones: the S-box (figure 7),
// its inverse (figure 14), GF(2^8) products modulo x^8 + x^4 + x^3 + x + 1, and the round
// constants. They are computed at compile time from the field's definition.
#pragma once

#include <array>
#include <cstdint>

namespace vorn::tables {

using ByteTable = std::array<uint8_t, 256>;

constexpr uint8_t XTime(uint8_t a) {
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b) {
        if (b & 1) product ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return product;
}

constexpr ByteTable MakeMulTable(uint8_t factor) {
    ByteTable t{};
    for (int i = 0; i < 256; ++i) t[i] = GfMul(static_cast<uint8_t>(i), factor);
    return t;
}

constexpr ByteTable MakeSBox() {
    // Powers and logarithms of the generator 3, so that each inverse is one lookup: a search
    // over all products would exceed some compilers' constant-evaluation limits.
    std::array<uint8_t, 255> power{};
    std::array<int, 256> logarithm{};
    uint8_t p = 1;
    for (int e = 0; e < 255; ++e) {
        power[e] = p;
        logarithm[p] = e;
        p = static_cast<uint8_t>(p ^ XTime(p));
    }
    ByteTable s{};
    for (int i = 0; i < 256; ++i) {
        // Multiplicative inverse (0 maps to 0), then the affine transform.
        const uint8_t inv = i == 0 ? 0 : power[(255 - logarithm[i]) % 255];
        uint8_t x = inv;
        uint8_t result = 0x63;
        for (int r = 0; r < 5; ++r) {
            result ^= x;
            x = static_cast<uint8_t>((x << 1) | (x >> 7));
        }
        s[i] = result;
    }
    return s;
}

constexpr ByteTable MakeInverse(const ByteTable& s) {
    ByteTable inv{};
    for (int i = 0; i < 256; ++i) inv[s[i]] = static_cast<uint8_t>(i);
    return inv;
}

constexpr std::array<uint32_t, 32> MakeRoundConstants() {
    std::array<uint32_t, 32> rc{};
    uint8_t x = 1;
    for (int j = 1; j < 32; ++j) {
        rc[j] = x;
        x = XTime(x);
    }
    return rc;
}

inline constexpr ByteTable kSBox = MakeSBox();
inline constexpr ByteTable kInvSBox = MakeInverse(kSBox);
inline constexpr ByteTable kMul2 = MakeMulTable(2);
inline constexpr ByteTable kMul3 = MakeMulTable(3);
inline constexpr ByteTable kMul9 = MakeMulTable(9);
inline constexpr ByteTable kMul11 = MakeMulTable(11);
inline constexpr ByteTable kMul13 = MakeMulTable(13);
inline constexpr ByteTable kMul14 = MakeMulTable(14);
inline constexpr std::array<uint32_t, 32> kRoundConstants = MakeRoundConstants();

static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED && kSBox[0xFF] == 0x16);
static_assert(kInvSBox[0x63] == 0x00 && kRoundConstants[9] == 0x1B && kRoundConstants[14] == 0x4D);

}  // namespace vorn::tables
