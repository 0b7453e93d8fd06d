// AES-NI path. An AES round instruction works on 16 bytes, four columns, and shifts rows by 1,
// 2, 3 within them; the variant shifts them within eight columns. A block lives in two registers,
// columns 0-3 and 4-7. Output row r of half-column j reads half-column j + r: where that passes
// the half's end (j + r >= 4) the byte must come from the same position of the other half. So
// before each round the two halves exchange the bytes that are read that way, row r of
// half-columns below r: bytes 1, 2, 3, 6, 7 and 11. Then aesenc with each half of the variant's
// round key finishes the round. The blend keeps the SSE4.1 encoding: on the development machine
// the VEX form of this path measured about 10% slower.
// Decrypting is the mirror: output row r of half-column j reads half-column j - r, which passes
// the half's start where j < r, so the halves exchange row r of half-columns 4 - r to 3, bytes 7,
// 10, 11, 13, 14 and 15, before each aesdec with the inverse schedule.
#include "engine/cipher/cipher_dispatch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace vorn::cipher {

namespace {

#define VORN_AESNI_TARGET __attribute__((target("aes,sse4.1")))

// Six blocks in flight: twelve independent round instructions cover their latency, and the
// twelve state registers, the round key halves and the blend mask fit the sixteen registers
// (eight blocks measured slower here: they spill).
constexpr size_t kGroup = 6;

// Half `half` (columns 0-3 or 4-7) of round key `round`.
VORN_AESNI_TARGET inline __m128i RoundKeyHalf(const uint8_t* keys, int round, int half) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(keys + 32 * round + 16 * half));
}

// The bytes exchanged between the halves before each round.
VORN_AESNI_TARGET inline __m128i ExchangeMask(bool decrypt) {
    return decrypt ? _mm_set_epi32(static_cast<int>(0x80808000u), static_cast<int>(0x80800000u),
                                   static_cast<int>(0x80000000u), 0)
                   : _mm_set_epi32(0, static_cast<int>(0x80000000u),
                                   static_cast<int>(0x80800000u),
                                   static_cast<int>(0x80808000u));
}

template <bool kDecrypt>
VORN_AESNI_TARGET inline __m128i Round(__m128i x, __m128i key) {
    if constexpr (kDecrypt) {
        return _mm_aesdec_si128(x, key);
    } else {
        return _mm_aesenc_si128(x, key);
    }
}

template <bool kDecrypt>
VORN_AESNI_TARGET inline __m128i LastRound(__m128i x, __m128i key) {
    if constexpr (kDecrypt) {
        return _mm_aesdeclast_si128(x, key);
    } else {
        return _mm_aesenclast_si128(x, key);
    }
}

template <size_t N, bool kDecrypt>
VORN_AESNI_TARGET inline void CipherGroup(const uint8_t* keys, const uint8_t* in, uint8_t* out) {
    const __m128i exchange = ExchangeMask(kDecrypt);
    __m128i lo[N], hi[N];
    {
        const __m128i k0 = RoundKeyHalf(keys, 0, 0), k1 = RoundKeyHalf(keys, 0, 1);
        VORN_UNROLL
        for (size_t j = 0; j < N; ++j) {
            lo[j] = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32 * j)), k0);
            hi[j] = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32 * j + 16)), k1);
        }
    }
    VORN_UNROLL
    for (int r = 1; r < 14; ++r) {
        const __m128i k0 = RoundKeyHalf(keys, r, 0), k1 = RoundKeyHalf(keys, r, 1);
        VORN_UNROLL
        for (size_t j = 0; j < N; ++j) {
            const __m128i a = _mm_blendv_epi8(lo[j], hi[j], exchange);
            const __m128i b = _mm_blendv_epi8(hi[j], lo[j], exchange);
            lo[j] = Round<kDecrypt>(a, k0);
            hi[j] = Round<kDecrypt>(b, k1);
        }
    }
    const __m128i k0 = RoundKeyHalf(keys, 14, 0), k1 = RoundKeyHalf(keys, 14, 1);
    VORN_UNROLL
    for (size_t j = 0; j < N; ++j) {
        const __m128i a = _mm_blendv_epi8(lo[j], hi[j], exchange);
        const __m128i b = _mm_blendv_epi8(hi[j], lo[j], exchange);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * j), LastRound<kDecrypt>(a, k0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * j + 16),
                         LastRound<kDecrypt>(b, k1));
    }
}

template <bool kDecrypt>
VORN_AESNI_TARGET void CipherBlocks(const uint8_t* keys, const uint8_t* in, uint8_t* out,
                                    size_t blocks) {
    for (; blocks >= kGroup; blocks -= kGroup, in += 32 * kGroup, out += 32 * kGroup) {
        _mm_prefetch(reinterpret_cast<const char*>(in + 2048), _MM_HINT_T0);
        CipherGroup<kGroup, kDecrypt>(keys, in, out);
    }
    for (; blocks > 0; --blocks, in += 32, out += 32) CipherGroup<1, kDecrypt>(keys, in, out);
}

}  // namespace

VORN_AESNI_TARGET void EncryptBlocksAesNi(const FastSchedule& schedule, const uint8_t* in,
                                          uint8_t* out, size_t blocks) {
    CipherBlocks<false>(schedule.bytes.data(), in, out, blocks);
}

VORN_AESNI_TARGET void DecryptBlocksAesNi(const FastSchedule& schedule, const uint8_t* in,
                                          uint8_t* out, size_t blocks) {
    CipherBlocks<true>(schedule.inverseBytes.data(), in, out, blocks);
}

}  // namespace vorn::cipher

#else

namespace vorn::cipher {
void EncryptBlocksAesNi(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                        size_t blocks) {
    EncryptBlocksTable(schedule, in, out, blocks);
}
void DecryptBlocksAesNi(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                        size_t blocks) {
    DecryptBlocksTable(schedule, in, out, blocks);
}
}  // namespace vorn::cipher

#endif
