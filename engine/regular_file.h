// Files named by a user (settings, template tables, protected files) are read only when they are
// regular files: a FIFO or device is refused at once instead of blocking or reading forever.
#pragma once

#include <cstddef>
#include <string>

struct stat;

namespace vorn {

// Opens `path` read-only if it is a regular file. Returns the descriptor, or -1 with `problem`
// set to "a folder, not a file", "not a regular file" or the system's reason. `info`, when given,
// receives the file's status as opened.
int OpenRegularFile(const std::string& path, std::string& problem, struct stat* info = nullptr);

// The whole of a regular file of at most `maxBytes` (a whole number of MiB) into `text`; false
// with `problem` set to OpenRegularFile's reasons, the system's, or "larger than N MiB". `text`
// holds what was read either way, for a caller that wipes secrets.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& problem);

}  // namespace vorn
