// Byte-table reference of the protection cipher. It is written for clarity and serves as the
// oracle for the fast paths: SubBytes and ShiftRows read each column's four source bytes at
// fixed offsets (4c, 4c+5, 4c+10, 4c+15 when encrypting; 4c, 4c-3, 4c-6, 4c-9 when
// decrypting) from a working buffer whose 12 bytes of room repeat the wrapped-around columns.
#include "engine/cipher/block_cipher.h"

#include <cstring>

#include "engine/cipher/cipher_dispatch.h"
#include "engine/cipher/cipher_tables.h"

namespace vorn {

using namespace tables;

// Runs the cipher one 32-byte block at a time, or over masked runs that may go to a faster kernel.
// SetKey expands the key into m_roundKeys, which both directions read, and marks the fast copy
// stale. The masked calls ask for the active path each time: Reference loops over the single-block
// methods here, while any other path brings m_fast up to date and hands the run to a kernel. An
// instance keeps its scratch block and fast schedule as members, so two threads must not use one
// instance at the same time.
BlockCipher ContentCipher;
BlockCipher TemplateCipher;

void SecureWipe(void* data, size_t size) {
    volatile auto* p = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) p[i] = 0;
}

// Constructor and destructor are defined here because the header only forward-declares
// FastSchedule, and the unique_ptr member needs the complete type to delete it.
BlockCipher::BlockCipher() = default;

BlockCipher::~BlockCipher() {
    SecureWipe(m_work.data(), m_work.size());
    // sizeof, not size(): the array has 120 elements but 480 bytes, and SecureWipe counts bytes.
    // The round keys in m_fast are wiped by its own destructor.
    SecureWipe(m_roundKeys.data(), sizeof(m_roundKeys));
}

namespace {

std::array<uint8_t, 4> BytesOf(uint32_t word) {
    std::array<uint8_t, 4> b;
    std::memcpy(b.data(), &word, 4);
    return b;
}

// memcpy accepts unaligned addresses and keeps memory order. Words are only XORed and copied back,
// so the result does not depend on the host's byte order.
uint32_t WordOf(const uint8_t* bytes) {
    uint32_t w;
    std::memcpy(&w, bytes, 4);
    return w;
}

uint32_t WordOf(int b0, int b1, int b2, int b3) {
    const uint8_t b[4] = {static_cast<uint8_t>(b0), static_cast<uint8_t>(b1),
                          static_cast<uint8_t>(b2), static_cast<uint8_t>(b3)};
    return WordOf(b);
}

}  // namespace

int BlockCipher::SetKey(std::span<const uint8_t, 32> key, bool decryptMode) {
    for (int i = 0; i < kColumns; ++i) m_roundKeys[i] = WordOf(key.data() + 4 * i);
    // Each new word is the one eight places back XORed with the previous word, which is
    // transformed first at i % 8 == 0 and i % 8 == 4. The round constant index i / 8 runs from 1
    // (i = 8) to 14 (i = 112).
    for (int i = kColumns; i < 120; ++i) {
        auto t = BytesOf(m_roundKeys[i - 1]);
        if (i % kColumns == 0) {
            // The variant's rotation: (t3, t0, t1, t2), round constant onto S[t3].
            t = {static_cast<uint8_t>(kSBox[t[3]] ^ kRoundConstants[i / kColumns]), kSBox[t[0]],
                 kSBox[t[1]], kSBox[t[2]]};
        } else if (i % kColumns == 4) {
            t = {kSBox[t[0]], kSBox[t[1]], kSBox[t[2]], kSBox[t[3]]};
        }
        m_roundKeys[i] = m_roundKeys[i - kColumns] ^ WordOf(t.data());
    }
    // The buffer still holds the last block processed under the earlier key.
    SecureWipe(m_work.data(), m_work.size());
    m_decryptMode = decryptMode;
    // Without this the next masked call would go on using the schedule of the old key. Load also
    // drops the folded mask, so that is redone too.
    if (m_fast) m_fast->keyed = false;
    return 1;
}

void BlockCipher::EncryptBlock(const uint8_t in[32], uint8_t out[32]) {
    uint8_t* b = m_work.data();
    std::memmove(b, in, 32);
    for (int c = 0; c < kColumns; ++c) {
        const uint32_t column = WordOf(b + 4 * c) ^ m_roundKeys[c];
        std::memcpy(b + 4 * c, &column, 4);
    }
    for (int r = 1; r <= kRounds; ++r) {
        // Refreshed each round, before any column is overwritten: column 7 reads up to b[43],
        // which is the old b[11]. Going upwards is then enough, since column c reads only columns
        // c to c + 3 and the early ones come from the copy.
        std::memcpy(b + 32, b, kRoom);
        for (int c = 0; c < kColumns; ++c) {
            const uint8_t a0 = kSBox[b[4 * c]];
            const uint8_t a1 = kSBox[b[4 * c + 5]];
            const uint8_t a2 = kSBox[b[4 * c + 10]];
            const uint8_t a3 = kSBox[b[4 * c + 15]];
            uint32_t column;
            if (r < kRounds) {
                column = WordOf(kMul2[a0] ^ kMul3[a1] ^ a2 ^ a3, a0 ^ kMul2[a1] ^ kMul3[a2] ^ a3,
                                a0 ^ a1 ^ kMul2[a2] ^ kMul3[a3], kMul3[a0] ^ a1 ^ a2 ^ kMul2[a3]);
            } else {
                // The last round has no MixColumns, which is what lets DecryptBlock start with a
                // plain key XOR.
                column = WordOf(a0, a1, a2, a3);
            }
            column ^= m_roundKeys[8 * r + c];
            std::memcpy(b + 4 * c, &column, 4);
        }
    }
    std::memmove(out, b, 32);
}

void BlockCipher::DecryptBlock(const uint8_t in[32], uint8_t out[32]) {
    uint8_t* b = m_work.data() + kRoom;
    std::memmove(b, in, 32);
    for (int c = 0; c < kColumns; ++c) {
        const uint32_t column = WordOf(b + 4 * c) ^ m_roundKeys[8 * kRounds + c];
        std::memcpy(b + 4 * c, &column, 4);
    }
    // Step r undoes the ShiftRows and SubBytes of encryption round r + 1, then round key r, then
    // the MixColumns of round r. Round 0 was only a key XOR, so r = 0 skips the last part.
    for (int r = kRounds - 1; r >= 0; --r) {
        std::memcpy(b - kRoom, b + 32 - kRoom, kRoom);
        // Columns go downwards because column c reads columns c - 3 to c, so lower ones must still
        // be unmodified. Column 0 reaches b[-9], the copy of b[23].
        for (int c = kColumns - 1; c >= 0; --c) {
            const uint32_t shifted = WordOf(kInvSBox[b[4 * c]], kInvSBox[b[4 * c - 3]],
                                            kInvSBox[b[4 * c - 6]], kInvSBox[b[4 * c - 9]]);
            const auto x = BytesOf(shifted ^ m_roundKeys[8 * r + c]);
            uint32_t column = WordOf(x.data());
            if (r > 0) {
                column = WordOf(kMul14[x[0]] ^ kMul11[x[1]] ^ kMul13[x[2]] ^ kMul9[x[3]],
                                kMul9[x[0]] ^ kMul14[x[1]] ^ kMul11[x[2]] ^ kMul13[x[3]],
                                kMul13[x[0]] ^ kMul9[x[1]] ^ kMul14[x[2]] ^ kMul11[x[3]],
                                kMul11[x[0]] ^ kMul13[x[1]] ^ kMul9[x[2]] ^ kMul14[x[3]]);
            }
            std::memcpy(b + 4 * c, &column, 4);
        }
    }
    std::memmove(out, b, 32);
}

void ApplyKeyMask(std::span<uint8_t, 32> block, std::span<const uint8_t, 32> maskSource) {
    // The source byte picks the index of another source byte: if maskSource[i] is 71, then 71 % 32
    // = 7 and block[i] is XORed with maskSource[7].
    for (size_t i = 0; i < 32; ++i) block[i] ^= maskSource[maskSource[i] % 32];
}

void BlockCipher::EncryptMaskedBlocks(const uint8_t* in, uint8_t* out, size_t blocks,
                                      std::span<const uint8_t, 32> maskSource) {
    const cipher::CipherPath path = cipher::ActiveCipherPath();
    if (path != cipher::CipherPath::Reference) {
        if (!m_fast) m_fast = std::make_unique<cipher::FastSchedule>();
        if (!m_fast->keyed) m_fast->Load(m_roundKeys);
        // Must follow Load, which resets round key 0 to its unmasked value. Since (block ^ mask) ^
        // key0 equals block ^ (mask ^ key0), the kernels need no separate masking step.
        m_fast->FoldMask(maskSource);
        cipher::EncryptBlocks(path, *m_fast, in, out, blocks);
        return;
    }
    Block block;
    for (size_t i = 0; i < blocks; ++i) {
        // Masking a copy leaves the input untouched when in and out are different buffers.
        std::memcpy(block.data(), in + 32 * i, 32);
        ApplyKeyMask(block, maskSource);
        EncryptBlock(block.data(), out + 32 * i);
    }
    SecureWipe(block.data(), block.size());
}

void BlockCipher::DecryptMaskedBlocks(const uint8_t* in, uint8_t* out, size_t blocks,
                                      std::span<const uint8_t, 32> maskSource) {
    const cipher::CipherPath path = cipher::ActiveCipherPath();
    if (path != cipher::CipherPath::Reference) {
        if (!m_fast) m_fast = std::make_unique<cipher::FastSchedule>();
        if (!m_fast->keyed) m_fast->Load(m_roundKeys);
        m_fast->FoldMask(maskSource);
        cipher::DecryptBlocks(path, *m_fast, in, out, blocks);
        return;
    }
    // The mask does not depend on the block: one XOR pattern for them all.
    Block mask = KeyMaskOf(maskSource);
    for (size_t i = 0; i < blocks; ++i) {
        uint8_t* block = out + 32 * i;
        DecryptBlock(in + 32 * i, block);
        for (size_t j = 0; j < mask.size(); ++j) block[j] ^= mask[j];
    }
    SecureWipe(mask.data(), mask.size());
}

Block KeyMaskOf(std::span<const uint8_t, 32> maskSource) {
    // Masking a block of zeros leaves the mask itself, because 0 ^ m = m.
    Block mask{};
    ApplyKeyMask(mask, maskSource);
    return mask;
}

}  // namespace vorn
