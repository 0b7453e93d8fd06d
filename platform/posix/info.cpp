/*
 * Fills a FileInfo by path, InfoOf following a symbolic link and LinkInfoOf describing the link
 * itself; on failure both return errno and leave info unchanged.
 */
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/stat_info.h"

namespace vorn::platform {

int InfoOf(const std::string& path, FileInfo& info) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return errno;
    info = ToFileInfo(status);
    return 0;
}

int LinkInfoOf(const std::string& path, FileInfo& info) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return errno;
    info = ToFileInfo(status);
    return 0;
}

}  // namespace vorn::platform
