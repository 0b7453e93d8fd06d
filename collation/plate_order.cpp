#include "collation/plate_order.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace vorn {

namespace {

// Sort keys, so that each name is collated once however long the list; a key's bytes compare
// as the names do. Names that are not UTF-8 read with replacement characters in place of the
// bad bytes. Without ICU's data (never on a working installation) names compare as bytes.
std::vector<std::string> SortKeys(const PlateList& plates) {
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

}  // namespace

std::vector<const AuthorityPlate*> PlatesByName(const PlateList& plates) {
    const std::vector<std::string> keys = SortKeys(plates);
    std::vector<std::pair<const std::string*, const AuthorityPlate*>> order;
    order.reserve(plates.size());
    size_t i = 0;
    for (const AuthorityPlate& plate : plates) order.emplace_back(&keys[i++], &plate);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return *a.first < *b.first; });
    std::vector<const AuthorityPlate*> sorted;
    sorted.reserve(order.size());
    for (const auto& entry : order) sorted.push_back(entry.second);
    return sorted;
}

const AuthorityPlate* DefaultPlate(const PlateList& plates) {
    const AuthorityPlate* chosen = nullptr;
    for (const AuthorityPlate& plate : plates) {
        if (plate.m_isDefault != 0) chosen = &plate;
    }
    if (chosen || plates.empty()) return chosen;
    // The first smallest key: of equal names, the first in list order.
    const std::vector<std::string> keys = SortKeys(plates);
    const auto first = std::min_element(keys.begin(), keys.end()) - keys.begin();
    return &*std::next(plates.begin(), first);
}

}  // namespace vorn
