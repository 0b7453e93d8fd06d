// Windows builds carry no ICU: the names are their own keys, compared by the system's collation.
#include "collation/name_keys.h"
#include "platform/text_order.h"

namespace vorn {

std::vector<std::string> NameKeys(const PlateList& plates) {
    std::vector<std::string> names;
    names.reserve(plates.size());
    for (const AuthorityPlate& plate : plates) names.push_back(plate.m_name);
    return names;
}

bool NameKeyLess(const std::string& a, const std::string& b) { return platform::CompareByLocale(a, b) < 0; }

}  // namespace vorn
