// The protection cipher: a Rijndael variant with a 32-byte block, a 32-byte key and 14 rounds.
// It differs from FIPS-197 in two places only, both part of the data format: the key expansion
// rotates its word the other way (t3, t0, t1, t2) and rounds the constant onto S[t3], and
// ShiftRows moves rows 1, 2, 3 by 1, 2, 3 columns (Rijndael-256 uses 1, 3, 4).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vorn {

namespace cipher {
struct FastSchedule;
}

using Block = std::array<uint8_t, 32>;
using Key256 = std::array<uint8_t, 32>;

class BlockCipher {
public:
    BlockCipher();
    ~BlockCipher();
    BlockCipher(const BlockCipher&) = delete;
    BlockCipher& operator=(const BlockCipher&) = delete;

    // Expands the key and records the mode; replaces any earlier keying. Always returns 1.
    int SetKey(std::span<const uint8_t, 32> key, bool decryptMode);

    // One block through the byte-table reference. in and out may be the same buffer.
    void EncryptBlock(const uint8_t in[32], uint8_t out[32]);
    void DecryptBlock(const uint8_t in[32], uint8_t out[32]);

    // Masks (ApplyKeyMask with maskSource) and encrypts `blocks` consecutive 32-byte blocks,
    // on the fastest path this processor runs; in and out may be the same buffer. Gives the
    // bytes of ApplyKeyMask then EncryptBlock on each block.
    void EncryptMaskedBlocks(const uint8_t* in, uint8_t* out, size_t blocks,
                             std::span<const uint8_t, 32> maskSource);

    // The reverse, for a cipher keyed in decrypt mode: gives the bytes of DecryptBlock then
    // ApplyKeyMask on each of `blocks` consecutive 32-byte blocks, on the same path as
    // EncryptMaskedBlocks; in and out may be the same buffer.
    void DecryptMaskedBlocks(const uint8_t* in, uint8_t* out, size_t blocks,
                             std::span<const uint8_t, 32> maskSource);

    // Expanded key: 15 round keys of 8 words, word w as 4 bytes in column order.
    const std::array<uint32_t, 120>& RoundKeys() const { return m_roundKeys; }
    bool IsDecryptMode() const { return m_decryptMode; }

private:
    static constexpr int kColumns = 8;
    static constexpr int kRounds = 14;
    static constexpr int kRoom = 12;

    // 32-byte block plus 12 bytes of wrap room: after the block when encrypting,
    // before it when decrypting, so every column reads its sources at fixed offsets.
    std::array<uint8_t, 44> m_work{};
    std::array<uint32_t, 120> m_roundKeys{};
    bool m_decryptMode = false;
    // The fast paths' copy of the round keys; created on first use, reloaded after SetKey.
    std::unique_ptr<cipher::FastSchedule> m_fast;
};

// block[i] ^= source[source[i] mod 32]. Applying it twice with the same source restores the block.
void ApplyKeyMask(std::span<uint8_t, 32> block, std::span<const uint8_t, 32> maskSource);

// The 32-byte mask that ApplyKeyMask XORs onto every block for this source.
Block KeyMaskOf(std::span<const uint8_t, 32> maskSource);

// Process-wide instances: ContentCipher (encrypt mode, keyed by the batch worker on its thread)
// and TemplateCipher (decrypt mode, keyed by the template preparation on the window's thread).
extern BlockCipher ContentCipher;
extern BlockCipher TemplateCipher;

// Overwrites a secret so the compiler cannot drop the store.
void SecureWipe(void* data, size_t size);

}  // namespace vorn
