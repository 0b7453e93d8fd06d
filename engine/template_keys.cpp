/*
 * Converts between a template's scrambled key text and its content key. Decoding peels the layers
 * in a fixed order: outer hex digits, an XOR mask, inner hex digits, one block decryption under a
 * built-in key, then a final mask; encoding runs the same steps backwards. ContentKeysOf works on
 * locals and the installed keys, while PrepareTemplateKeys publishes its result in the globals and
 * TemplateCipher. Both need InstallBuiltinKeys to have run first.
 */
#include "engine/template_keys.h"

#include <cstring>

#include "engine/hex_text.h"
#include "templates/ascii_text.h"

namespace vorn {

namespace {
BuiltinKeys g_builtinKeys;
}

Key256 ContentKey{};
Key256 ActiveBuiltinKey{};
int32_t SelectedPlateId = -1;
int32_t SelectedPlateValue = -1;
std::array<char, 16> SelectedPlateCode{};

// The assignments take no lock, so installing has to finish before another thread calls
// ContentKeysOf. ContentKey and TemplateCipher keep their earlier state until PrepareTemplateKeys
// runs.
void InstallBuiltinKeys(const BuiltinKeys& keys) {
    g_builtinKeys = keys;
    ActiveBuiltinKey = keys.standard;
}

const BuiltinKeys& InstalledBuiltinKeys() { return g_builtinKeys; }

namespace {

// "%x" over at most two characters: leading white space, an optional sign, then hex digits.
// A "0x" prefix reads as the digit 0 because no digit can follow it within two characters.
uint8_t ScanHexPair(const char* pair, size_t length) {
    size_t i = 0;
    while (i < length && IsScanSpace(pair[i])) ++i;
    bool negative = false;
    if (i < length && (pair[i] == '+' || pair[i] == '-')) negative = pair[i++] == '-';
    int value = 0;
    for (; i < length && HexDigitValue(pair[i]) >= 0; ++i) value = value * 16 + HexDigitValue(pair[i]);
    // The value is at most 0xFF, and a minus wraps modulo 256: "-1" gives 0xFF.
    return static_cast<uint8_t>(negative ? -value : value);
}

// Template mask byte k (its 32 bytes repeat over the two halves of the 64 decoded bytes).
uint8_t TemplateMaskByte(const Key256& table, size_t k) {
    // The table indexes itself: an entry of 31 leads to index 0, and so does 255, because the sum
    // is taken as int.
    return table[(table[k % 32] + 1) % 32];
}

}  // namespace

int HexToBytes(const char* text, uint8_t* out, size_t count) {
    if (strnlen(text, count) < count) return -1;
    for (size_t i = 0; i < count; i += 2) {
        // An odd count leaves the last character alone, so 3 characters fill 2 bytes of `out`.
        const size_t length = (i + 1 < count) ? 2 : 1;
        out[i / 2] = ScanHexPair(text + i, length);
    }
    return 0;
}

ContentKeys::~ContentKeys() {
    SecureWipe(contentKey.data(), contentKey.size());
    SecureWipe(maskSource.data(), maskSource.size());
}

ContentKeys ContentKeysOf(const AuthorityPlate& plate) {
    // The 129th byte stays zero and ends the text when the key field fills all 128.
    std::array<char, 129> workingText{};
    std::memcpy(workingText.data(), plate.m_keyHex.data(), 128);
    std::array<uint8_t, 64> first{};
    // With strlen as the count the length check cannot fail; 10 characters fill 5 bytes, and the
    // other 59 stay zero until masked.
    HexToBytes(workingText.data(), first.data(), std::strlen(workingText.data()));

    Key256 decoded{};
    bool anyZero = false;
    for (size_t k = 0; k < first.size(); ++k) {
        first[k] ^= TemplateMaskByte(g_builtinKeys.maskTable, k);
        anyZero = anyZero || first[k] == 0;
    }
    // One zero byte discards the whole inner text: `decoded` stays all zero and is still decrypted
    // and masked below.
    if (!anyZero) {
        for (size_t j = 0; j < decoded.size(); ++j) {
            decoded[j] = ScanHexPair(reinterpret_cast<const char*>(first.data()) + 2 * j, 2);
        }
    }

    ContentKeys keys;
    keys.maskSource = plate.m_id == kAlternateKeyPlateId ? g_builtinKeys.alternate : g_builtinKeys.standard;
    keys.contentKey = decoded;
    BlockCipher unwrap;  // a cipher of its own: any thread may ask
    unwrap.SetKey(keys.maskSource, true);
    unwrap.DecryptBlock(keys.contentKey.data(), keys.contentKey.data());
    // Unwrapping masks after decrypting, so MakeTemplateKeyText has to mask before encrypting.
    ApplyKeyMask(keys.contentKey, keys.maskSource);

    SecureWipe(workingText.data(), workingText.size());
    SecureWipe(first.data(), first.size());
    SecureWipe(decoded.data(), decoded.size());
    return keys;
}

void PrepareTemplateKeys(AuthorityPlate plate) {
    SelectedPlateId = plate.m_id;
    SelectedPlateValue = plate.m_value;
    SelectedPlateCode = plate.m_code;
    const ContentKeys keys = ContentKeysOf(plate);
    ActiveBuiltinKey = keys.maskSource;
    ContentKey = keys.contentKey;
    TemplateCipher.SetKey(ActiveBuiltinKey, true);
    // `plate` is this call's own copy, so the caller's key text survives the wipe.
    SecureWipe(plate.m_keyHex.data(), plate.m_keyHex.size());
}

std::string MakeTemplateKeyText(const Key256& contentKey, int32_t plateId, bool innerUpperCase,
                                bool outerUpperCase) {
    const Key256& builtin = plateId == kAlternateKeyPlateId ? g_builtinKeys.alternate
                                                            : g_builtinKeys.standard;
    Key256 wrapped = contentKey;
    ApplyKeyMask(wrapped, builtin);
    BlockCipher cipher;
    cipher.SetKey(builtin, false);
    cipher.EncryptBlock(wrapped.data(), wrapped.data());

    const char* innerDigits = innerUpperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    const char* outerDigits = outerUpperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(128);
    for (size_t k = 0; k < 64; ++k) {
        const uint8_t nibble = (k % 2 == 0) ? wrapped[k / 2] >> 4 : wrapped[k / 2] & 0x0F;
        const uint8_t masked =
            static_cast<uint8_t>(innerDigits[nibble] ^ TemplateMaskByte(g_builtinKeys.maskTable, k));
        if (masked == 0) {
            SecureWipe(wrapped.data(), wrapped.size());
            return {};
        }
        text += outerDigits[masked >> 4];
        text += outerDigits[masked & 0x0F];
    }
    SecureWipe(wrapped.data(), wrapped.size());
    return text;
}

}  // namespace vorn
