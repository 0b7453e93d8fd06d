// The POSIX side's one conversion of a struct stat.
#pragma once

#include <sys/stat.h>

#include "platform/file_info.h"

namespace vorn::platform {

inline int64_t Nanoseconds(const struct timespec& time) {
    // Widened before the multiplication, so that a narrow time_t cannot overflow: 2 s and 5 ns
    // give 2'000'000'005.
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

inline FileInfo ToFileInfo(const struct stat& status) {
    FileInfo info;
    // Pipes, sockets and devices become Other; Link appears only when the status was taken without
    // following links.
    info.kind = S_ISREG(status.st_mode)   ? FileKind::Regular
                : S_ISDIR(status.st_mode) ? FileKind::Folder
                : S_ISLNK(status.st_mode) ? FileKind::Link
                                          : FileKind::Other;
    info.device = static_cast<uint64_t>(status.st_dev);
    info.inode = static_cast<uint64_t>(status.st_ino);
    info.size = static_cast<int64_t>(status.st_size);
    info.modifiedNs = Nanoseconds(status.st_mtim);
    // ctime moves with metadata changes too; it is not the creation time.
    info.changedNs = Nanoseconds(status.st_ctim);
    info.links = static_cast<uint64_t>(status.st_nlink);
    return info;
}

}  // namespace vorn::platform
