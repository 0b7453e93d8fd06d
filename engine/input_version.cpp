#include "engine/input_version.h"

#include <algorithm>

#include "platform/process.h"

namespace vorn {

namespace {

// File times come from a clock that advances once per kernel tick (at most 10 ms): a read
// started this long after the slot's end by the real-time clock starts after it by the file
// clock too.
constexpr int64_t kFileClockMarginNs = 20'000'000;

constexpr int64_t kSecondNs = 1'000'000'000;

}  // namespace

InputVersion InputVersion::Of(const platform::FileInfo& info) {
    return {info.device, info.inode, info.inodeHigh, info.size, info.modifiedNs, info.changedNs};
}

bool HasCoarseTimes(const platform::FileInfo& info) {
    return info.modifiedNs % kSecondNs == 0 && info.changedNs % kSecondNs == 0;
}

int64_t RealTimeNs() { return platform::RealTimeNs(); }

int64_t WaitBeforeReadNs(const platform::FileInfo& info, int64_t (*clockNs)()) {
    if (!HasCoarseTimes(info)) return 0;
    // The change time, unlike the modification time, cannot be set back. One far ahead is
    // another machine's clock (a file server's): waiting longer than a slot would not help.
    const int64_t longest = kCoarseTimeSlotNs + kFileClockMarginNs;
    return std::clamp(info.changedNs + longest - clockNs(), int64_t{0}, longest);
}

}  // namespace vorn
