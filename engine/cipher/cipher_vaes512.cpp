// VAES path on 512-bit registers: two blocks per register, one per 256-bit half, in their own
// byte order. Before every round the halves of each block exchange bytes 1, 2, 3, 6, 7 and 11
// (see cipher_aesni.cpp for why); with VBMI that is one byte permute whose index is k XOR 16 on
// those bytes and k elsewhere. Then one aesenc per register with the round key broadcast to both
// blocks. Sixteen blocks are in flight; a shorter run uses masked loads and stores. Decrypting
// exchanges bytes 7, 10, 11, 13, 14 and 15 instead and runs aesdec with the inverse schedule.
#include "engine/cipher/cipher_dispatch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace vorn::cipher {

namespace {

#define VORN_VAES512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,aes,vaes")))

constexpr size_t kRegisters = 8;
constexpr size_t kGroupBlocks = 2 * kRegisters;
constexpr size_t kPrefetchAhead = 4096;

constexpr bool IsExchanged(int k, bool decrypt) {
    const int b = k & 15;
    return decrypt ? b == 7 || b == 10 || b == 11 || b == 13 || b == 14 || b == 15
                   : b == 1 || b == 2 || b == 3 || b == 6 || b == 7 || b == 11;
}

struct alignas(64) PermuteIndex {
    uint8_t bytes[64];
};

constexpr PermuteIndex MakeExchangeIndex(bool decrypt) {
    PermuteIndex index{};
    for (int k = 0; k < 64; ++k) {
        index.bytes[k] = static_cast<uint8_t>(IsExchanged(k, decrypt) ? k ^ 16 : k);
    }
    return index;
}

constexpr PermuteIndex kExchangeIndex = MakeExchangeIndex(false);
constexpr PermuteIndex kInverseExchangeIndex = MakeExchangeIndex(true);

// The byte exchange before a round. The zero-masking form, like the masked broadcast below,
// avoids an undefined source operand that one compiler's headers warn about.
VORN_VAES512_TARGET inline __m512i Exchange(__m512i index, __m512i x) {
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, x);
}

template <bool kDecrypt>
VORN_VAES512_TARGET inline __m512i Round(__m512i x, __m512i key) {
    if constexpr (kDecrypt) {
        return _mm512_aesdec_epi128(x, key);
    } else {
        return _mm512_aesenc_epi128(x, key);
    }
}

template <bool kDecrypt>
VORN_VAES512_TARGET inline __m512i LastRound(__m512i x, __m512i key) {
    if constexpr (kDecrypt) {
        return _mm512_aesdeclast_epi128(x, key);
    } else {
        return _mm512_aesenclast_epi128(x, key);
    }
}

// Runs a group of blocks; a masked group reads and writes only the first `blocks` of them.
template <bool kMasked, bool kDecrypt>
VORN_VAES512_TARGET inline void CipherGroup(const __m512i keys[15], const __m512i exchange,
                                            const uint8_t* in, uint8_t* out, size_t blocks) {
    __m512i x[kRegisters];
    __mmask64 masks[kRegisters];
    VORN_UNROLL
    for (size_t j = 0; j < kRegisters; ++j) {
        if constexpr (kMasked) {
            const size_t here = blocks > 2 * j ? blocks - 2 * j : 0;
            masks[j] = here >= 2 ? ~__mmask64{0} : here == 1 ? __mmask64{0xFFFFFFFFu} : 0;
            x[j] = _mm512_maskz_loadu_epi8(masks[j], in + 64 * j);
        } else {
            x[j] = _mm512_loadu_si512(in + 64 * j);
        }
        x[j] = _mm512_xor_si512(x[j], keys[0]);
    }
    VORN_UNROLL
    for (int r = 1; r < 14; ++r) {
        VORN_UNROLL
        for (size_t j = 0; j < kRegisters; ++j) {
            x[j] = Round<kDecrypt>(Exchange(exchange, x[j]), keys[r]);
        }
    }
    VORN_UNROLL
    for (size_t j = 0; j < kRegisters; ++j) {
        x[j] = LastRound<kDecrypt>(Exchange(exchange, x[j]), keys[14]);
        if constexpr (kMasked) {
            _mm512_mask_storeu_epi8(out + 64 * j, masks[j], x[j]);
        } else {
            _mm512_storeu_si512(out + 64 * j, x[j]);
        }
    }
}

template <bool kDecrypt>
VORN_VAES512_TARGET void CipherBlocks(const uint8_t* schedule, const uint8_t* in, uint8_t* out,
                                      size_t blocks) {
    const __m512i exchange =
        _mm512_load_si512((kDecrypt ? kInverseExchangeIndex : kExchangeIndex).bytes);
    __m512i keys[15];
    for (int r = 0; r < 15; ++r) {
        keys[r] = _mm512_maskz_broadcast_i64x4(0xFF,
            _mm256_load_si256(reinterpret_cast<const __m256i*>(schedule + 32 * r)));
    }
    for (; blocks >= kGroupBlocks; blocks -= kGroupBlocks) {
        for (size_t line = 0; line < kRegisters; ++line) {
            _mm_prefetch(reinterpret_cast<const char*>(in + kPrefetchAhead + 64 * line),
                         _MM_HINT_T0);
        }
        CipherGroup<false, kDecrypt>(keys, exchange, in, out, kGroupBlocks);
        in += 32 * kGroupBlocks;
        out += 32 * kGroupBlocks;
    }
    if (blocks > 0) CipherGroup<true, kDecrypt>(keys, exchange, in, out, blocks);
}

}  // namespace

VORN_VAES512_TARGET void EncryptBlocksVaes512(const FastSchedule& schedule, const uint8_t* in,
                                              uint8_t* out, size_t blocks) {
    CipherBlocks<false>(schedule.bytes.data(), in, out, blocks);
}

VORN_VAES512_TARGET void DecryptBlocksVaes512(const FastSchedule& schedule, const uint8_t* in,
                                              uint8_t* out, size_t blocks) {
    CipherBlocks<true>(schedule.inverseBytes.data(), in, out, blocks);
}

}  // namespace vorn::cipher

#else

namespace vorn::cipher {
void EncryptBlocksVaes512(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                          size_t blocks) {
    EncryptBlocksTable(schedule, in, out, blocks);
}
void DecryptBlocksVaes512(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                          size_t blocks) {
    DecryptBlocksTable(schedule, in, out, blocks);
}
}  // namespace vorn::cipher

#endif
