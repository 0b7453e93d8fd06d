// Files named by a user (settings, template tables, protected files) are read only when they are
// regular files: a FIFO or device is refused at once instead of blocking or reading forever.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file.h"

namespace vorn {

// Opens `path` read-only into `file` if it is a regular file. False with `problem` set to "a
// folder, not a file", "not a regular file" or the system's reason. `info`, when given, receives
// the file's status as opened.
bool OpenRegularFile(const std::string& path, platform::File& file, std::string& problem,
                     platform::FileInfo* info = nullptr);

// The whole of a regular file of at most `maxBytes` (a whole number of MiB) into `text`; false
// with `problem` set to OpenRegularFile's reasons, the system's, or "larger than N MiB". `text`
// holds what was read either way, for a caller that wipes secrets.
// `systemError`, when given, receives the errno value of a failure the system reported, else 0.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& problem,
                     int* systemError = nullptr);

}  // namespace vorn
