// The one order of template names: the workbench's template box lists them in it, and a
// template is picked "first by name" from it (the workbench and vorn-cli alike). The rule:
// Chinese collation (pinyin; punctuation and digits first, then Han, then Latin letters),
// whatever the system locale and the interface language; plates of equal names keep their list
// order. Collated by ICU on Linux, so that the rule does not depend on the locales a system has;
// by the system's zh-CN collation on Windows (see docs/windows-collation.md for where it differs).
#pragma once

#include <vector>

#include "templates/authority_plate.h"

namespace vorn {

// Every plate of `plates`, in that order.
std::vector<const AuthorityPlate*> PlatesByName(const PlateList& plates);

// The plate pre-selected: the last default plate in list order; with none marked, the first of
// PlatesByName. Null for an empty list.
const AuthorityPlate* DefaultPlate(const PlateList& plates);

}  // namespace vorn
