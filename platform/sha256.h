// SHA-256 through the system's cryptography (OpenSSL's libcrypto here, CNG on Windows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace vorn::platform {

class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Add(const void* data, size_t size);
    // The digest of everything added; nothing when the system's cryptography failed.
    std::optional<Digest> Finish();
    struct State;

private:
    std::unique_ptr<State> m_state;
    bool m_failed = false;
};

}  // namespace vorn::platform
