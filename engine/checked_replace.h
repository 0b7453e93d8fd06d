// Putting a finished file at its output path over a file found there, without losing the file
// found unless it was looked at: it is taken off the name in one step (swapped with the new file,
// or moved aside where names cannot be swapped), checked where it then lies, and put back when it
// was not to be replaced. What a check by name before the rename would miss, a file put at the
// path in between, is then checked too.
#pragma once

#include <functional>
#include <string>

namespace vorn {

// Whether the file now named `displaced` (the one found at the output path) may be replaced.
using ReplaceCheck = std::function<bool(const std::string& displaced)>;

// Puts the file named `from` at `to`. Nothing there: a rename that replaces nothing. A file there
// is replaced only when `mayReplace` says so of it, else it is at `to` again and `from` still
// names the new file (EEXIST). `asidePath` gives fresh names in `to`'s folder for a file moved
// aside. 0, EEXIST, or an errno value.
int PutCheckedInPlace(const std::string& from, const std::string& to, const ReplaceCheck& mayReplace,
                      const std::function<std::string()>& asidePath);

}  // namespace vorn
