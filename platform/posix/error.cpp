/*
 * Turns errno values into text and groups those for a full disk, quotas included, and for used-up
 * descriptors, per process or system-wide.
 */
#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace vorn::platform {

std::string ErrorText(int error) { return std::strerror(error); }

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

bool IsOutOfHandles(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace vorn::platform
