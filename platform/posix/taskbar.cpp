/*
 * Accepts progress reports and drops them, so callers need no platform check.
 */
#include "platform/taskbar.h"

namespace vorn::platform {

void ShowTaskbarProgress(std::uintptr_t, bool, double) {}

}  // namespace vorn::platform
