/*
 * Wraps an OpenSSL digest context; a failure in set-up or in any Add is remembered and makes
 * Finish return nothing, so callers need to check only once, at the end.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

namespace vorn::platform {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    m_failed = !m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* data, size_t size) {
    if (!m_failed && EVP_DigestUpdate(m_state->context, data, size) != 1) m_failed = true;
}

std::optional<Sha256::Digest> Sha256::Finish() {
    Digest digest{};
    unsigned size = 0;
    // The digest counts only if OpenSSL reports all 32 bytes as written.
    if (m_failed || EVP_DigestFinal_ex(m_state->context, digest.data(), &size) != 1 || size != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace vorn::platform
