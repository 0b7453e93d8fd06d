// Which file an input is and which version of its content: when any of it differs between the
// start and the end of a job, the file was replaced or written meanwhile, and what was read may
// mix two versions. The times are the kernel's: fine-grained once a file has been looked at, but
// whole seconds on ext3, HFS+ and ext4 with 128-byte inodes, and 2 s for FAT's modification time.
// Such coarse times do not show a write that falls into the slot of the file's last change.
#pragma once

#include <cstdint>

#include "platform/file_info.h"

namespace vorn {

struct InputVersion {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t inodeHigh = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    static InputVersion Of(const platform::FileInfo& info);
    bool operator==(const InputVersion&) const = default;
};

// How long after a file's last change a write may leave coarse times as they are.
constexpr int64_t kCoarseTimeSlotNs = 2'000'000'000;

// Whether both times are whole seconds: taken as times of at most kCoarseTimeSlotNs granularity.
bool HasCoarseTimes(const platform::FileInfo& info);

int64_t RealTimeNs();

// The wait before the first read of a file of `info` after which any write shows in its times:
// 0 unless it has coarse times and `clockNs` (called only then) is within the slot of its last
// change (plus a margin for the kernel's coarse file clock); never longer than that slot.
int64_t WaitBeforeReadNs(const platform::FileInfo& info, int64_t (*clockNs)() = RealTimeNs);

}  // namespace vorn
