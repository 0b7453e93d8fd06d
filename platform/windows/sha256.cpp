/*
 * Computes a SHA-256 digest piece by piece through Windows CNG: Add feeds bytes in order, then
 * Finish yields the digest once. A failure at any step sticks in m_failed and surfaces as an empty
 * result from Finish.
 */
#include "platform/sha256.h"

#include "platform/windows/system.h"  // windows.h before the headers that build on it
#include <bcrypt.h>

namespace vorn::platform {

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) ::BCryptDestroyHash(hash);
    }
};

namespace {

// Opened once for the process: opening the provider costs far more than a hash.
BCRYPT_ALG_HANDLE Algorithm() {
    // A failed open is kept too: the null stays for the life of the process, and each later Sha256
    // starts out failed.
    static const BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        return BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ? opened
                                                                                                           : nullptr;
    }();
    return algorithm;
}

}  // namespace

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    m_failed = !Algorithm() ||
               !BCRYPT_SUCCESS(::BCryptCreateHash(Algorithm(), &m_state->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* data, size_t size) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (!m_failed && size > 0) {
        // ULONG has 32 bits, so a larger size must be split: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
        const ULONG part = static_cast<ULONG>(size < 0x40000000 ? size : 0x40000000);
        m_failed = !BCRYPT_SUCCESS(::BCryptHashData(m_state->hash, bytes, part, 0));
        bytes += part;
        size -= part;
    }
}

std::optional<Sha256::Digest> Sha256::Finish() {
    Digest digest{};
    if (m_failed || !BCRYPT_SUCCESS(::BCryptFinishHash(m_state->hash, digest.data(), digest.size(), 0))) {
        m_failed = true;
        return std::nullopt;
    }
    // A second Finish therefore returns nullopt, and a later Add does nothing.
    m_failed = true;  // the system's hash is spent
    return digest;
}

}  // namespace vorn::platform
