// Inputs that `vorn-cli protect` leaves out: its own results and its own temporary files, found
// beside their sources when a recipe such as `find lib -type f` is run again.
#pragma once

#include <string>

namespace vorn::cli {

// True when `path` is a regular file whose last 64 bytes are a trailer with the magic: a
// protected file, which is never protected again. Reads those 64 bytes only.
bool IsProtectedFile(const std::string& path);

// True when the file name of `path` has the form of the writer's temporary files.
bool IsTemporaryFileName(const std::string& path);

}  // namespace vorn::cli
