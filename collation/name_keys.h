// What PlatesByName sorts by, from the collation this build has: ICU's sort keys on Linux, the
// names themselves compared by the system on Windows.
#pragma once

#include <string>
#include <vector>

#include "templates/authority_plate.h"

namespace vorn {

// A key per plate, in list order.
std::vector<std::string> NameKeys(const PlateList& plates);

// Whether the name of key `a` comes before that of key `b`.
bool NameKeyLess(const std::string& a, const std::string& b);

}  // namespace vorn
