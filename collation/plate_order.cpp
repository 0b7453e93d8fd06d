/*
 * Orders plates by keys built once per call and hands out pointers into the caller's list, which
 * must outlive them.
 */
#include "collation/plate_order.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "collation/name_keys.h"

namespace vorn {

std::vector<const AuthorityPlate*> PlatesByName(const PlateList& plates) {
    const std::vector<std::string> keys = NameKeys(plates);
    std::vector<std::pair<const std::string*, const AuthorityPlate*>> order;
    order.reserve(plates.size());
    size_t i = 0;
    // Keys come in list order, so the running index pairs each with its plate; keys is not resized
    // afterwards, so the addresses hold.
    for (const AuthorityPlate& plate : plates) order.emplace_back(&keys[i++], &plate);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return NameKeyLess(*a.first, *b.first); });
    std::vector<const AuthorityPlate*> sorted;
    sorted.reserve(order.size());
    for (const auto& entry : order) sorted.push_back(entry.second);
    return sorted;
}

const AuthorityPlate* DefaultPlate(const PlateList& plates) {
    const AuthorityPlate* chosen = nullptr;
    for (const AuthorityPlate& plate : plates) {
        // No break: a later default replaces an earlier one.
        if (plate.m_isDefault != 0) chosen = &plate;
    }
    if (chosen || plates.empty()) return chosen;
    // The first smallest key: of equal names, the first in list order.
    const std::vector<std::string> keys = NameKeys(plates);
    // A single pass finds the plate that the stable sort would put first, without sorting.
    const auto first = std::min_element(keys.begin(), keys.end(), NameKeyLess) - keys.begin();
    return &*std::next(plates.begin(), first);
}

}  // namespace vorn
