/*
 * Derives password hashes, checks passwords against them and makes random tokens, using OpenSSL
 * throughout. HashPassword and VerifyPassword share Derive, so a stored hash can be matched only
 * with the salt and iteration count kept beside it. No state is held between calls.
 */
#include "devservice/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "engine/hex_text.h"

namespace vorn::devservice {

namespace {

std::array<uint8_t, 32> Derive(std::string_view password, const std::vector<uint8_t>& salt,
                               int iterations) {
    std::array<uint8_t, 32> out{};
    const int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                     salt.data(), static_cast<int>(salt.size()), iterations,
                                     EVP_sha256(), static_cast<int>(out.size()), out.data());
    // An all-zero result must not pass for a hash, so a failed derivation throws, from
    // VerifyPassword as well.
    if (ok != 1) throw std::runtime_error("PBKDF2 failed");
    return out;
}

}  // namespace

PasswordHash HashPassword(std::string_view password, int iterations) {
    PasswordHash result;
    result.iterations = iterations;
    result.salt.resize(kSaltBytes);
    if (RAND_bytes(result.salt.data(), static_cast<int>(result.salt.size())) != 1) {
        throw std::runtime_error("the system's random source failed");
    }
    result.hash = Derive(password, result.salt, iterations);
    return result;
}

bool VerifyPassword(std::string_view password, const PasswordHash& stored) {
    std::array<uint8_t, 32> computed = Derive(password, stored.salt, stored.iterations);
    const bool equal = CRYPTO_memcmp(computed.data(), stored.hash.data(), computed.size()) == 0;
    // OPENSSL_cleanse is used because a plain memset on an array about to go out of scope may be
    // optimised away.
    OPENSSL_cleanse(computed.data(), computed.size());
    return equal;
}

std::string RandomHex(size_t bytes) {
    std::vector<uint8_t> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        throw std::runtime_error("the system's random source failed");
    }
    // Two digits stand for each byte, so 16 bytes give 32 characters.
    return ToHexText(buffer);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // An empty view may hold a null pointer, so two empty texts are equal without reaching the
    // comparison.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vorn::devservice
