// Password hashes of the stand-in service (PBKDF2-HMAC-SHA-256 with a random salt) and the
// random tokens it hands out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::devservice {

constexpr int kDefaultIterations = 100000;
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 10000000;
constexpr size_t kSaltBytes = 16;

struct PasswordHash {
    std::vector<uint8_t> salt;
    std::array<uint8_t, 32> hash{};
    int iterations = kDefaultIterations;
};

// Hashes `password` under a fresh random salt. Throws std::runtime_error when the system's
// random source fails.
PasswordHash HashPassword(std::string_view password, int iterations = kDefaultIterations);

// Recomputes the hash under the stored salt and compares in constant time.
bool VerifyPassword(std::string_view password, const PasswordHash& stored);

// `bytes` random bytes as lower-case hexadecimal. Throws std::runtime_error when the system's
// random source fails.
std::string RandomHex(size_t bytes);

// Equality whose time depends on the lengths only, not on where the texts differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace vorn::devservice
