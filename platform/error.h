// Every failure the platform layer reports is an errno value (ENOENT, EACCES, ENOSPC ...), on
// Windows too, where the system's own codes are mapped to them: callers decide on one set of
// reasons whatever the system.
#pragma once

#include <string>

namespace vorn::platform {

// The system's text for an error value, in English.
std::string ErrorText(int error);

// Whether the error says the disk or the user's quota is full.
bool IsDiskFull(int error);

// Whether the error says the process or the system has no file handle left.
bool IsOutOfHandles(int error);

}  // namespace vorn::platform
