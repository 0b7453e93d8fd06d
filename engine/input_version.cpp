#include "engine/input_version.h"

#include <time.h>

#include <algorithm>

namespace vorn {

namespace {

// File times come from a clock that advances once per kernel tick (at most 10 ms): a read
// started this long after the slot's end by the real-time clock starts after it by the file
// clock too.
constexpr int64_t kFileClockMarginNs = 20'000'000;

int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

InputVersion InputVersion::Of(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
            static_cast<int64_t>(info.st_size), Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
}

bool HasCoarseTimes(const struct stat& info) {
    return info.st_mtim.tv_nsec == 0 && info.st_ctim.tv_nsec == 0;
}

int64_t RealTimeNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

int64_t WaitBeforeReadNs(const struct stat& info, int64_t (*clockNs)()) {
    if (!HasCoarseTimes(info)) return 0;
    // The change time, unlike the modification time, cannot be set back. One far ahead is
    // another machine's clock (a file server's): waiting longer than a slot would not help.
    const int64_t longest = kCoarseTimeSlotNs + kFileClockMarginNs;
    return std::clamp(Nanoseconds(info.st_ctim) + longest - clockNs(), int64_t{0}, longest);
}

}  // namespace vorn
