// Which file an input is and which version of its content: when any of it differs between the
// start and the end of a job, the file was replaced or written meanwhile, and what was read may
// mix two versions. The times are the kernel's (fine-grained once a file has been looked at).
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace vorn {

struct InputVersion {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    static InputVersion Of(const struct stat& info);
    bool operator==(const InputVersion&) const = default;
};

}  // namespace vorn
