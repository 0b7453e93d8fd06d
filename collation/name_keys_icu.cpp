// Sort keys, so that each name is collated once however long the list; a key's bytes compare
// as the names do. Names that are not UTF-8 read with replacement characters in place of the
// bad bytes. Without ICU's data (never on a working installation) names compare as bytes.
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "collation/name_keys.h"

namespace vorn {

std::vector<std::string> NameKeys(const PlateList& plates) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::getChinese(), status));
    std::vector<std::string> keys;
    keys.reserve(plates.size());
    for (const AuthorityPlate& plate : plates) {
        if (!collator || U_FAILURE(status)) {
            keys.push_back(plate.m_name);
            continue;
        }
        const icu::UnicodeString name = icu::UnicodeString::fromUTF8(plate.m_name);
        std::string key(static_cast<size_t>(collator->getSortKey(name, nullptr, 0)), '\0');
        collator->getSortKey(name, reinterpret_cast<uint8_t*>(key.data()),
                             static_cast<int32_t>(key.size()));
        keys.push_back(std::move(key));
    }
    return keys;
}

bool NameKeyLess(const std::string& a, const std::string& b) { return a < b; }

}  // namespace vorn
