// vorn.ini's lines read by the rules of the inih library as Debian builds it and as
// provisioning.cpp feeds it, for builds without inih (Windows). Linux keeps inih, and a test feeds
// both the same lines, so the two read every settings file alike.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// The longest line inih reads whole: its buffer holds the line, the newline and a terminator.
inline constexpr size_t kIniMaxLineBytes = 198;

// Called for each value, with the number of its line (from 1); false marks that line in error.
// The value is a view into the caller's line (a secret is copied only where the caller wipes it).
using IniEntryHandler = std::function<bool(const std::string& section, const std::string& name,
                                           std::string_view value, int line)>;

// Reads `lines` (the file split at '\n'; a longer line is cut at kIniMaxLineBytes, as inih cuts
// it where provisioning.cpp feeds it) and returns 0, or the number of the first line in error: one that is neither blank, a comment, a section nor a
// name with '=' or ':', or one whose handler returned false. Reading goes on after an error.
int ReadIniLines(const std::vector<std::string>& lines, const IniEntryHandler& onEntry);

}  // namespace vorn
