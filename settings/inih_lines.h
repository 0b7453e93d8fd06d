// The same reading as ReadIniLines, by the inih library itself: the Linux build's reader, and
// the measure the own reader is tested against.
#pragma once

#include "settings/ini_reader.h"

namespace vorn {

int ReadIniLinesWithInih(const std::vector<std::string>& lines, const IniEntryHandler& onEntry);

}  // namespace vorn
