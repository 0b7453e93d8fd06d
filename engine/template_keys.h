// Template key preparation: turns a template's key text into the content key, picks the
// built-in key by the template's number, and records the values written into every trailer.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/cipher/block_cipher.h"
#include "templates/authority_plate.h"

namespace vorn {

// The provisioned key material, installed once at start-up (see settings/).
struct BuiltinKeys {
    Key256 standard{};     // for every template whose number is not 6000
    Key256 alternate{};    // for templates numbered exactly 6000
    Key256 maskTable{};    // scramble table of the template mask
};

// Installs the provisioned keys and resets ActiveBuiltinKey to the standard key.
void InstallBuiltinKeys(const BuiltinKeys& keys);
const BuiltinKeys& InstalledBuiltinKeys();

// Engine key state, written by PrepareTemplateKeys on the window's thread only.
extern Key256 ContentKey;
extern Key256 ActiveBuiltinKey;
extern int32_t SelectedPlateId;
extern int32_t SelectedPlateValue;
extern std::array<char, 16> SelectedPlateCode;

constexpr int32_t kAlternateKeyPlateId = 6000;

// Decodes `count` characters of `text` two at a time as the C runtime's "%x" reads them
// (a pair without any hexadecimal digit gives 0). Returns -1 and writes nothing when the text
// holds fewer than `count` characters before its terminator; otherwise 0.
int HexToBytes(const char* text, uint8_t* out, size_t count);

// The keys of a template's files: its content key and the built-in key chosen by its number.
// Touches no shared state, so any thread may ask once the built-in keys are installed.
struct ContentKeys {
    Key256 contentKey{};
    Key256 maskSource{};
    ~ContentKeys();  // wipes both
};
ContentKeys ContentKeysOf(const AuthorityPlate& plate);

// Sets the trailer values, ActiveBuiltinKey and ContentKey from the plate, and re-keys
// TemplateCipher. Never fails: malformed key text yields a key from whatever decoded.
void PrepareTemplateKeys(AuthorityPlate plate);

// The inverse relation, for services and tests: the 128-digit key text that PrepareTemplateKeys
// turns back into `contentKey` for a plate numbered `plateId`, with the inner 64 and the outer
// 128 digits in the case asked for. Empty when the installed mask table turns one of the inner
// digits into a zero byte: such a key cannot travel as key text.
std::string MakeTemplateKeyText(const Key256& contentKey, int32_t plateId,
                                bool innerUpperCase = false, bool outerUpperCase = false);

}  // namespace vorn
