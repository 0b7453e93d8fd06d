// Portable path: each round merges SubBytes and MixColumns of one byte into a lookup of a 32-bit
// word (the table formulation of FIPS-197 section 5.2.1's note on 32-bit processors), with one
// table per row so that no rotation is needed. The row offsets are the variant's: row r of
// column c comes from column (c + r) mod 8, and from (c - r) mod 8 when decrypting, where the
// tables merge InvSubBytes and InvMixColumns. Lookups depend on the data: fast, not constant-time.
#include <cstring>

#include "engine/cipher/cipher_dispatch.h"
#include "engine/cipher/cipher_tables.h"

namespace vorn::cipher {

namespace {

using WordTable = std::array<uint32_t, 256>;

constexpr uint32_t RotateLeft(uint32_t w, int bits) { return (w << bits) | (w >> (32 - bits)); }

// kRoundTables[r][x]: the contribution of byte x in row r to its output column.
constexpr std::array<WordTable, 4> MakeRoundTables() {
    std::array<WordTable, 4> t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = tables::kSBox[x];
        const uint32_t w = uint32_t{tables::kMul2[s]} | uint32_t{s} << 8 | uint32_t{s} << 16 |
                           uint32_t{tables::kMul3[s]} << 24;
        for (int r = 0; r < 4; ++r) t[r][x] = r == 0 ? w : RotateLeft(w, 8 * r);
    }
    return t;
}

// The same for the inverse round: byte x in row r, through InvSubBytes and InvMixColumns.
constexpr std::array<WordTable, 4> MakeInverseTables() {
    std::array<WordTable, 4> t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = tables::kInvSBox[x];
        const uint32_t w = uint32_t{tables::kMul14[s]} | uint32_t{tables::kMul9[s]} << 8 |
                           uint32_t{tables::kMul13[s]} << 16 | uint32_t{tables::kMul11[s]} << 24;
        for (int r = 0; r < 4; ++r) t[r][x] = r == 0 ? w : RotateLeft(w, 8 * r);
    }
    return t;
}

alignas(64) constexpr std::array<WordTable, 4> kRoundTables = MakeRoundTables();
alignas(64) constexpr std::array<WordTable, 4> kInverseTables = MakeInverseTables();

inline uint32_t LoadColumn(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreColumn(uint8_t* p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
}

inline uint32_t Byte(uint32_t w, int row) { return (w >> (8 * row)) & 0xFF; }

#define VORN_TABLE_COLUMN(c)                                                            \
    out[c] = kRoundTables[0][Byte(in[c], 0)] ^ kRoundTables[1][Byte(in[((c) + 1) & 7], 1)] ^ \
             kRoundTables[2][Byte(in[((c) + 2) & 7], 2)] ^                                 \
             kRoundTables[3][Byte(in[((c) + 3) & 7], 3)] ^ key[c]

// Inlined so that the state stays in registers rather than being passed through memory.
[[gnu::always_inline]] inline void Round(const uint32_t in[8], uint32_t out[8],
                                         const uint32_t* key) {
    VORN_TABLE_COLUMN(0);
    VORN_TABLE_COLUMN(1);
    VORN_TABLE_COLUMN(2);
    VORN_TABLE_COLUMN(3);
    VORN_TABLE_COLUMN(4);
    VORN_TABLE_COLUMN(5);
    VORN_TABLE_COLUMN(6);
    VORN_TABLE_COLUMN(7);
}

#undef VORN_TABLE_COLUMN

#define VORN_INVERSE_COLUMN(c)                                                                  \
    out[c] = kInverseTables[0][Byte(in[c], 0)] ^ kInverseTables[1][Byte(in[((c) + 7) & 7], 1)] ^ \
             kInverseTables[2][Byte(in[((c) + 6) & 7], 2)] ^                                   \
             kInverseTables[3][Byte(in[((c) + 5) & 7], 3)] ^ key[c]

[[gnu::always_inline]] inline void InverseRound(const uint32_t in[8], uint32_t out[8],
                                                const uint32_t* key) {
    VORN_INVERSE_COLUMN(0);
    VORN_INVERSE_COLUMN(1);
    VORN_INVERSE_COLUMN(2);
    VORN_INVERSE_COLUMN(3);
    VORN_INVERSE_COLUMN(4);
    VORN_INVERSE_COLUMN(5);
    VORN_INVERSE_COLUMN(6);
    VORN_INVERSE_COLUMN(7);
}

#undef VORN_INVERSE_COLUMN

inline uint32_t FinalColumn(const uint32_t in[8], int c, uint32_t key) {
    return (uint32_t{tables::kSBox[Byte(in[c], 0)]} |
            uint32_t{tables::kSBox[Byte(in[(c + 1) & 7], 1)]} << 8 |
            uint32_t{tables::kSBox[Byte(in[(c + 2) & 7], 2)]} << 16 |
            uint32_t{tables::kSBox[Byte(in[(c + 3) & 7], 3)]} << 24) ^
           key;
}

inline uint32_t InverseFinalColumn(const uint32_t in[8], int c, uint32_t key) {
    return (uint32_t{tables::kInvSBox[Byte(in[c], 0)]} |
            uint32_t{tables::kInvSBox[Byte(in[(c + 7) & 7], 1)]} << 8 |
            uint32_t{tables::kInvSBox[Byte(in[(c + 6) & 7], 2)]} << 16 |
            uint32_t{tables::kInvSBox[Byte(in[(c + 5) & 7], 3)]} << 24) ^
           key;
}

}  // namespace

void EncryptBlocksTable(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                        size_t blocks) {
    const uint32_t* keys = schedule.words.data();
    for (size_t i = 0; i < blocks; ++i, in += 32, out += 32) {
        uint32_t a[8], b[8];
        for (int c = 0; c < 8; ++c) a[c] = LoadColumn(in + 4 * c) ^ keys[c];
        for (int r = 1; r < 13; r += 2) {
            Round(a, b, keys + 8 * r);
            Round(b, a, keys + 8 * (r + 1));
        }
        Round(a, b, keys + 8 * 13);
        for (int c = 0; c < 8; ++c) StoreColumn(out + 4 * c, FinalColumn(b, c, keys[112 + c]));
    }
}

void DecryptBlocksTable(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                        size_t blocks) {
    const uint32_t* keys = schedule.inverseWords.data();
    for (size_t i = 0; i < blocks; ++i, in += 32, out += 32) {
        uint32_t a[8], b[8];
        for (int c = 0; c < 8; ++c) a[c] = LoadColumn(in + 4 * c) ^ keys[c];
        for (int r = 1; r < 13; r += 2) {
            InverseRound(a, b, keys + 8 * r);
            InverseRound(b, a, keys + 8 * (r + 1));
        }
        InverseRound(a, b, keys + 8 * 13);
        for (int c = 0; c < 8; ++c) {
            StoreColumn(out + 4 * c, InverseFinalColumn(b, c, keys[112 + c]));
        }
    }
}

}  // namespace vorn::cipher
