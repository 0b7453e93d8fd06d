// VAES path on 256-bit registers, for processors without AVX-512. Two blocks share a pair of
// registers: one holds their columns 0-3 (one block per 128-bit lane), the other their columns
// 4-7. The byte exchange between halves that the variant's row shifts need before every round
// (see cipher_aesni.cpp) is then a blend between the two registers within each lane, with no
// lane crossing, and each round key half is broadcast to both lanes. Decrypting runs the same
// with aesdec, the inverse schedule and the decrypting exchange of cipher_aesni.cpp.
#include "engine/cipher/cipher_dispatch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace vorn::cipher {

namespace {

#define VORN_VAES256_TARGET __attribute__((target("avx2,aes,vaes")))

// Pairs of blocks in flight: 8 blocks, 8 state registers.
constexpr size_t kPairs = 4;

// Half `half` (columns 0-3 or 4-7) of round key `round`, in both lanes.
VORN_VAES256_TARGET inline __m256i RoundKeyHalf(const uint8_t* keys, int round, int half) {
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(keys + 32 * round + 16 * half)));
}

VORN_VAES256_TARGET inline __m256i ExchangeMask(bool decrypt) {
    return _mm256_broadcastsi128_si256(
        decrypt ? _mm_set_epi32(static_cast<int>(0x80808000u), static_cast<int>(0x80800000u),
                                static_cast<int>(0x80000000u), 0)
                : _mm_set_epi32(0, static_cast<int>(0x80000000u), static_cast<int>(0x80800000u),
                                static_cast<int>(0x80808000u)));
}

template <bool kDecrypt>
VORN_VAES256_TARGET inline __m256i Round(__m256i x, __m256i key) {
    if constexpr (kDecrypt) {
        return _mm256_aesdec_epi128(x, key);
    } else {
        return _mm256_aesenc_epi128(x, key);
    }
}

template <bool kDecrypt>
VORN_VAES256_TARGET inline __m256i LastRound(__m256i x, __m256i key) {
    if constexpr (kDecrypt) {
        return _mm256_aesdeclast_epi128(x, key);
    } else {
        return _mm256_aesenclast_epi128(x, key);
    }
}

template <size_t P, bool kDecrypt>
VORN_VAES256_TARGET inline void CipherGroup(const uint8_t* keys, const uint8_t* in,
                                            uint8_t* out) {
    const __m256i exchange = ExchangeMask(kDecrypt);
    __m256i lo[P], hi[P];
    {
        const __m256i k0 = RoundKeyHalf(keys, 0, 0), k1 = RoundKeyHalf(keys, 0, 1);
        VORN_UNROLL
        for (size_t j = 0; j < P; ++j) {
            const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 64 * j));
            const __m256i x1 =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 64 * j + 32));
            lo[j] = _mm256_xor_si256(_mm256_permute2x128_si256(x0, x1, 0x20), k0);
            hi[j] = _mm256_xor_si256(_mm256_permute2x128_si256(x0, x1, 0x31), k1);
        }
    }
    VORN_UNROLL
    for (int r = 1; r < 14; ++r) {
        const __m256i k0 = RoundKeyHalf(keys, r, 0), k1 = RoundKeyHalf(keys, r, 1);
        VORN_UNROLL
        for (size_t j = 0; j < P; ++j) {
            const __m256i a = _mm256_blendv_epi8(lo[j], hi[j], exchange);
            const __m256i b = _mm256_blendv_epi8(hi[j], lo[j], exchange);
            lo[j] = Round<kDecrypt>(a, k0);
            hi[j] = Round<kDecrypt>(b, k1);
        }
    }
    const __m256i k0 = RoundKeyHalf(keys, 14, 0), k1 = RoundKeyHalf(keys, 14, 1);
    VORN_UNROLL
    for (size_t j = 0; j < P; ++j) {
        const __m256i a = LastRound<kDecrypt>(_mm256_blendv_epi8(lo[j], hi[j], exchange), k0);
        const __m256i b = LastRound<kDecrypt>(_mm256_blendv_epi8(hi[j], lo[j], exchange), k1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64 * j),
                            _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64 * j + 32),
                            _mm256_permute2x128_si256(a, b, 0x31));
    }
}

template <bool kDecrypt>
VORN_VAES256_TARGET void CipherBlocks(const uint8_t* keys, const uint8_t* in, uint8_t* out,
                                      size_t blocks) {
    for (; blocks >= 2 * kPairs; blocks -= 2 * kPairs, in += 64 * kPairs, out += 64 * kPairs) {
        CipherGroup<kPairs, kDecrypt>(keys, in, out);
    }
    for (; blocks >= 2; blocks -= 2, in += 64, out += 64) CipherGroup<1, kDecrypt>(keys, in, out);
    if (blocks == 1) {
        alignas(32) uint8_t pair[64] = {};
        __builtin_memcpy(pair, in, 32);
        CipherGroup<1, kDecrypt>(keys, pair, pair);
        __builtin_memcpy(out, pair, 32);
    }
}

}  // namespace

VORN_VAES256_TARGET void EncryptBlocksVaes256(const FastSchedule& schedule, const uint8_t* in,
                                              uint8_t* out, size_t blocks) {
    CipherBlocks<false>(schedule.bytes.data(), in, out, blocks);
}

VORN_VAES256_TARGET void DecryptBlocksVaes256(const FastSchedule& schedule, const uint8_t* in,
                                              uint8_t* out, size_t blocks) {
    CipherBlocks<true>(schedule.inverseBytes.data(), in, out, blocks);
}

}  // namespace vorn::cipher

#else

namespace vorn::cipher {
void EncryptBlocksVaes256(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                          size_t blocks) {
    EncryptBlocksTable(schedule, in, out, blocks);
}
void DecryptBlocksVaes256(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                          size_t blocks) {
    DecryptBlocksTable(schedule, in, out, blocks);
}
}  // namespace vorn::cipher

#endif
