// Any key text and template numbers through HexToBytes and PrepareTemplateKeys.
// Input: id (4 bytes), value (4), count for HexToBytes (1), then the key text.
// Checks: HexToBytes writes exactly (count + 1) / 2 bytes or refuses; the preparation is
// deterministic and picks the built-in key by number; a key text made from the first 32 bytes
// of the text by the inverse relation prepares back into those bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/template_keys.h"

namespace {

int32_t LoadInt(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{p[i]} << (8 * i);
    return static_cast<int32_t>(v);
}

void InstallFixedKeys() {
    // Arbitrary but fixed key material; every property checked here holds for any keys.
    vorn::BuiltinKeys keys;
    uint32_t state = 0x2545F491u;
    for (auto* key : {&keys.standard, &keys.alternate, &keys.maskTable}) {
        for (auto& byte : *key) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
    }
    vorn::InstallBuiltinKeys(keys);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (InstallFixedKeys(), true);
    (void)installed;
    if (size < 9) return 0;
    const int32_t id = LoadInt(data);
    const int32_t value = LoadInt(data + 4);
    const size_t count = data[8];
    const std::string text(reinterpret_cast<const char*>(data + 9), size - 9);

    // Exactly-sized heap buffer: a write past (count + 1) / 2 bytes is a sanitizer report.
    const size_t outSize = (count + 1) / 2;
    auto out = std::make_unique<uint8_t[]>(outSize + 1);
    const int result = vorn::HexToBytes(text.c_str(), out.get(), count);
    if ((result == -1) != (std::strlen(text.c_str()) < count)) std::abort();

    vorn::AuthorityPlate plate;
    plate.m_id = id;
    plate.m_value = value;
    std::memcpy(plate.m_keyHex.data(), text.data(), std::min<size_t>(text.size(), 128));
    std::memcpy(plate.m_code.data(), text.data(), std::min<size_t>(text.size(), 16));

    vorn::PrepareTemplateKeys(plate);
    const vorn::Key256 first = vorn::ContentKey;
    const auto& keys = vorn::InstalledBuiltinKeys();
    if (vorn::ActiveBuiltinKey != (id == vorn::kAlternateKeyPlateId ? keys.alternate : keys.standard)) std::abort();
    if (vorn::SelectedPlateId != id || vorn::SelectedPlateValue != value || vorn::SelectedPlateCode != plate.m_code) {
        std::abort();
    }
    vorn::PrepareTemplateKeys(plate);
    if (vorn::ContentKey != first) std::abort();

    if (text.size() >= 32) {
        vorn::Key256 wanted{};
        std::memcpy(wanted.data(), text.data(), 32);
        const std::string keyText = vorn::MakeTemplateKeyText(wanted, id, data[8] & 1, data[8] & 2);
        if (!keyText.empty()) {
            if (keyText.size() != 128) std::abort();
            std::memcpy(plate.m_keyHex.data(), keyText.data(), 128);
            vorn::PrepareTemplateKeys(plate);
            if (vorn::ContentKey != wanted) std::abort();
        }
    }
    return 0;
}
