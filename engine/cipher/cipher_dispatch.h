// Internal to the engine: the fast paths of the protection cipher and the choice among them.
// Every path masks and encrypts runs of 32-byte blocks with exactly the output of the byte-table
// reference (BlockCipher::EncryptBlock after ApplyKeyMask), and decrypts and unmasks them with
// exactly the output of BlockCipher::DecryptBlock then ApplyKeyMask; only their speed differs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Fully unrolls the loop that follows, so that the blocks in flight stay in registers.
#define VORN_UNROLL _Pragma("GCC unroll 16")

namespace vorn::cipher {

// Fastest first; Reference is the byte-table implementation of BlockCipher.
enum class CipherPath { Vaes512, Vaes256, AesNi, Table, Reference };
inline constexpr std::array kAllCipherPaths = {CipherPath::Vaes512, CipherPath::Vaes256,
                                               CipherPath::AesNi, CipherPath::Table,
                                               CipherPath::Reference};

// Round keys as the fast paths read them, with the block mask of the batch folded into round
// key 0. Rebuilt lazily after each SetKey and whenever the mask source changes.
struct FastSchedule {
    // Round key r at bytes 32r to 32r+31, in block byte order.
    alignas(64) std::array<uint8_t, 480> bytes{};
    // The same keys as little-endian column words, for the table path.
    std::array<uint32_t, 120> words{};
    // The decrypting schedule in the order it is applied (the equivalent inverse cipher of
    // FIPS-197 5.3.5): round key 14, InvMixColumns of round keys 13 down to 1, then round key 0,
    // which carries the mask here too (the mask is XORed after the last inverse round).
    alignas(64) std::array<uint8_t, 480> inverseBytes{};
    std::array<uint32_t, 120> inverseWords{};
    std::array<uint8_t, 32> unmaskedKey0{};
    std::array<uint8_t, 32> maskSource{};
    bool keyed = false;
    bool masked = false;

    ~FastSchedule();
    // Takes the expanded key (words as BlockCipher::RoundKeys holds them); clears the mask.
    void Load(const std::array<uint32_t, 120>& roundKeys);
    // Folds the mask of `source` into round key 0 unless it is already the folded one.
    void FoldMask(std::span<const uint8_t, 32> source);
};

// "vaes512", "vaes256", "aesni", "table", "reference".
std::string_view CipherPathName(CipherPath path);
std::optional<CipherPath> CipherPathFromName(std::string_view name);

// Whether this processor (and its operating system) can run the path; probed once.
bool CipherPathSupported(CipherPath path);

// The path EncryptMaskedBlocks and DecryptMaskedBlocks take: the forced one if any, else the
// fastest supported.
CipherPath ActiveCipherPath();

// For tests and benchmarks only: makes every later call take `path` (nullopt: back to the
// fastest). Returns false, and changes nothing, when the processor cannot run the path.
bool ForceCipherPath(std::optional<CipherPath> path);

// Runs the kernel of `path`, which must not be Reference.
void EncryptBlocks(CipherPath path, const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                   size_t blocks);
void DecryptBlocks(CipherPath path, const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                   size_t blocks);

// The kernels: encrypt `blocks` consecutive 32-byte blocks with the schedule (mask folded in).
// in and out may be the same buffer. Each requires CipherPathSupported of its path.
void EncryptBlocksTable(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                        size_t blocks);
void EncryptBlocksAesNi(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                        size_t blocks);
void EncryptBlocksVaes256(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                          size_t blocks);
void EncryptBlocksVaes512(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                          size_t blocks);

// Their inverses: decrypt `blocks` 32-byte blocks with the inverse schedule and unmask them.
void DecryptBlocksTable(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                        size_t blocks);
void DecryptBlocksAesNi(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                        size_t blocks);
void DecryptBlocksVaes256(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                          size_t blocks);
void DecryptBlocksVaes512(const FastSchedule& schedule, const uint8_t* in, uint8_t* out,
                          size_t blocks);

}  // namespace vorn::cipher
