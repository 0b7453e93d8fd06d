// File names a folder watcher never takes: hidden files (editors' and rsync's temporary files
// among them), the writer's own temporary files, and the names downloaders and copy tools give a
// file until it is complete.
#pragma once

#include <string_view>

namespace vorn::cli {

bool IsNeverTakenName(std::string_view name);

}  // namespace vorn::cli
