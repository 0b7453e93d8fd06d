// The batch's progress on the program's taskbar button (Windows). Linux shows it through the
// launcher's bus protocol instead, from the workbench; there this does nothing.
#pragma once

#include <cstdint>

namespace vorn::platform {

// `window` is the top-level window's handle (0: none yet); `share` from 0 to 1.
void ShowTaskbarProgress(std::uintptr_t window, bool visible, double share);

}  // namespace vorn::platform
