// Chooses the cipher path once from the processor's features (cpuid, and xgetbv for the register
// state the operating system saves), fastest first: VAES on 512-bit registers, VAES on 256-bit
// registers, AES-NI, then the portable table path.
#include "engine/cipher/cipher_dispatch.h"

#include <atomic>
#include <cstring>

#include "engine/cipher/block_cipher.h"
#include "engine/cipher/cipher_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vorn::cipher {

namespace {

// Detects what the processor can run, picks a path from that, and prepares the key schedules its
// kernels read. The feature probe runs once, and its result feeds CipherPathSupported, which both
// the automatic choice and ForceCipherPath consult. A forced path sits in one process-wide atomic
// and overrides the cached fastest one. A FastSchedule must go through Load and then FoldMask
// before EncryptBlocks or DecryptBlocks passes it to a kernel.
struct ProcessorFeatures {
    // Each flag implies those before it: vaes512 is set only with vaes256, and vaes256 only with
    // aesNi.
    bool aesNi = false;
    bool vaes256 = false;
    bool vaes512 = false;
};

#if defined(__x86_64__) || defined(__i386__)
// Call only after cpuid reports OSXSAVE; otherwise xgetbv raises an invalid-opcode fault. The
// result comes back split over edx (high half) and eax (low half).
uint64_t ReadXcr0() {
    uint32_t eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (uint64_t{edx} << 32) | eax;
}

ProcessorFeatures Probe() {
    ProcessorFeatures f;
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
    // These bits must be read now, because the leaf 7 query below overwrites the same registers.
    const bool sse41 = ecx & (1u << 19);
    const bool aes = ecx & (1u << 25);
    const bool osxsave = ecx & (1u << 27);
    f.aesNi = aes && sse41;
    // Leaving here keeps aesNi, which uses only the 128-bit registers and needs no check of the
    // extended state.
    if (!osxsave || !__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return f;
    const uint64_t xcr0 = ReadXcr0();
    // Bits 1 and 2 say that the system saves the XMM and YMM state, bits 5 to 7 the AVX-512 state.
    // With xcr0 = 0x07 only ymmState holds; with 0xE7 both do.
    const bool ymmState = (xcr0 & 0x6) == 0x6;
    const bool zmmState = ymmState && (xcr0 & 0xE0) == 0xE0;
    const bool avx2 = ebx & (1u << 5);
    const bool avx512f = ebx & (1u << 16);
    const bool avx512bw = ebx & (1u << 30);
    const bool avx512vbmi = ecx & (1u << 1);
    const bool vaes = ecx & (1u << 9);
    f.vaes256 = f.aesNi && ymmState && avx2 && vaes;
    f.vaes512 = f.vaes256 && zmmState && avx512f && avx512bw && avx512vbmi;
    return f;
}
#else
ProcessorFeatures Probe() { return {}; }
#endif

const ProcessorFeatures& Features() {
    static const ProcessorFeatures features = Probe();
    return features;
}

// Relies on kAllCipherPaths being ordered fastest first. Table is supported everywhere and
// precedes Reference, so Reference is never picked here and runs only when forced.
CipherPath FastestSupported() {
    for (CipherPath path : kAllCipherPaths) {
        if (CipherPathSupported(path)) return path;
    }
    return CipherPath::Reference;
}

// Built by shifts, so bytes 01 02 03 04 give 0x04030201 on a host of either byte order.
uint32_t WordOfBytes(const uint8_t* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void WordsOf(const uint8_t* bytes, uint32_t* words, size_t count) {
    for (size_t w = 0; w < count; ++w) words[w] = WordOfBytes(bytes + 4 * w);
}

// InvMixColumns of one 4-byte column, in place.
void InvMixColumn(uint8_t* x) {
    using namespace tables;
    // The inputs are copied first because every output byte needs all four, and x is overwritten
    // row by row.
    const uint8_t a0 = x[0], a1 = x[1], a2 = x[2], a3 = x[3];
    x[0] = kMul14[a0] ^ kMul11[a1] ^ kMul13[a2] ^ kMul9[a3];
    x[1] = kMul9[a0] ^ kMul14[a1] ^ kMul11[a2] ^ kMul13[a3];
    x[2] = kMul13[a0] ^ kMul9[a1] ^ kMul14[a2] ^ kMul11[a3];
    x[3] = kMul11[a0] ^ kMul13[a1] ^ kMul9[a2] ^ kMul14[a3];
}

// Byte offset 448 of the last key in the inverse schedule, which is round key 0; as a word index
// it is 448 / 4 = 112.
constexpr size_t kLastInverse = 32 * 14;

// -1: no path forced; else the forced path's value.
std::atomic<int> g_forcedPath{-1};

}  // namespace

FastSchedule::~FastSchedule() {
    SecureWipe(bytes.data(), bytes.size());
    SecureWipe(words.data(), sizeof(words));
    SecureWipe(inverseBytes.data(), inverseBytes.size());
    SecureWipe(inverseWords.data(), sizeof(inverseWords));
    SecureWipe(unmaskedKey0.data(), unmaskedKey0.size());
    SecureWipe(maskSource.data(), maskSource.size());
}

void FastSchedule::Load(const std::array<uint32_t, 120>& roundKeys) {
    std::memcpy(bytes.data(), roundKeys.data(), bytes.size());
    WordsOf(bytes.data(), words.data(), words.size());
    for (size_t i = 0; i < 15; ++i) {
        uint8_t* key = inverseBytes.data() + 32 * i;
        std::memcpy(key, bytes.data() + 32 * (14 - i), 32);
        // The inverse rounds apply InvMixColumns before their key XOR. It is linear, so the key
        // must be transformed as well: InvMix(s ^ k) = InvMix(s) ^ InvMix(k). The first key is
        // XORed before any round and the last follows a round without InvMixColumns, so both stay
        // plain.
        if (i > 0 && i < 14) {
            for (size_t c = 0; c < 8; ++c) InvMixColumn(key + 4 * c);
        }
    }
    WordsOf(inverseBytes.data(), inverseWords.data(), inverseWords.size());
    // Kept so that each new mask is folded into the plain key and not on top of the previous mask.
    std::memcpy(unmaskedKey0.data(), bytes.data(), 32);
    keyed = true;
    // Round key 0 was just rewritten without a mask, so FoldMask must not skip its work even if
    // the source is the same as before.
    masked = false;
}

void FastSchedule::FoldMask(std::span<const uint8_t, 32> source) {
    if (masked && std::memcmp(maskSource.data(), source.data(), 32) == 0) return;
    const Block mask = KeyMaskOf(source);
    for (size_t i = 0; i < 32; ++i) {
        bytes[i] = unmaskedKey0[i] ^ mask[i];
        // Decryption ends with this key, so the one XOR removes both round key 0 and the mask.
        inverseBytes[kLastInverse + i] = bytes[i];
    }
    // Only round key 0 changed, so just its eight words are rebuilt in each schedule: words 0 to 7
    // here and 112 to 119 in the inverse one.
    WordsOf(bytes.data(), words.data(), 8);
    WordsOf(inverseBytes.data() + kLastInverse, inverseWords.data() + kLastInverse / 4, 8);
    std::memcpy(maskSource.data(), source.data(), 32);
    masked = true;
}

std::string_view CipherPathName(CipherPath path) {
    switch (path) {
        case CipherPath::Vaes512: return "vaes512";
        case CipherPath::Vaes256: return "vaes256";
        case CipherPath::AesNi: return "aesni";
        case CipherPath::Table: return "table";
        case CipherPath::Reference: return "reference";
    }
    return "unknown";
}

std::optional<CipherPath> CipherPathFromName(std::string_view name) {
    // Searching through CipherPathName keeps the spellings in one place. The match is exact and
    // case-sensitive, and an unknown name gives nullopt.
    for (CipherPath path : kAllCipherPaths) {
        if (CipherPathName(path) == name) return path;
    }
    return std::nullopt;
}

bool CipherPathSupported(CipherPath path) {
    switch (path) {
        case CipherPath::Vaes512: return Features().vaes512;
        case CipherPath::Vaes256: return Features().vaes256;
        case CipherPath::AesNi: return Features().aesNi;
        case CipherPath::Table:
        case CipherPath::Reference: return true;
    }
    return false;
}

CipherPath ActiveCipherPath() {
    static const CipherPath fastest = FastestSupported();
    // Relaxed order is enough, since the number is the whole message and no other data is
    // published with it.
    const int forced = g_forcedPath.load(std::memory_order_relaxed);
    return forced < 0 ? fastest : static_cast<CipherPath>(forced);
}

bool ForceCipherPath(std::optional<CipherPath> path) {
    // Checked before storing, because a kernel the processor lacks would stop on an illegal
    // instruction.
    if (path && !CipherPathSupported(*path)) return false;
    // Enum values start at 0, so -1 cannot be mistaken for a path.
    g_forcedPath.store(path ? static_cast<int>(*path) : -1, std::memory_order_relaxed);
    return true;
}

void EncryptBlocks(CipherPath path, const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                   size_t blocks) {
    switch (path) {
        case CipherPath::Vaes512: return EncryptBlocksVaes512(schedule, in, out, blocks);
        case CipherPath::Vaes256: return EncryptBlocksVaes256(schedule, in, out, blocks);
        case CipherPath::AesNi: return EncryptBlocksAesNi(schedule, in, out, blocks);
        case CipherPath::Table:
        // The byte-table code takes no FastSchedule, so this value shares the table kernel;
        // BlockCipher handles Reference before it gets here.
        case CipherPath::Reference: return EncryptBlocksTable(schedule, in, out, blocks);
    }
}

void DecryptBlocks(CipherPath path, const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                   size_t blocks) {
    switch (path) {
        case CipherPath::Vaes512: return DecryptBlocksVaes512(schedule, in, out, blocks);
        case CipherPath::Vaes256: return DecryptBlocksVaes256(schedule, in, out, blocks);
        case CipherPath::AesNi: return DecryptBlocksAesNi(schedule, in, out, blocks);
        case CipherPath::Table:
        case CipherPath::Reference: return DecryptBlocksTable(schedule, in, out, blocks);
    }
}

}  // namespace vorn::cipher
