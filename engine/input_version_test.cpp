#include "engine/input_version.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMargin = 20'000'000;
constexpr time_t kLastChange = 1'700'000'000;  // the input's change time, in whole seconds

int64_t g_now = 0;
int64_t FixedClock() { return g_now; }
int64_t UnreadClock() {
    ADD_FAILURE() << "the clock is read for a file of fine-grained times";
    return 0;
}

// The wait before the first read ends the slot of the input's last change (2 s, and a margin for
// the kernel's coarse file clock), and is never longer than that slot.
TEST(WaitBeforeRead, EndsTheSlotOfTheLastChangeOfCoarseTimesOnly) {
    const struct {
        const char* label;
        long modifiedNs, changedNs;  // the fractions of the file's times
        int64_t nowAfterChange;      // by the real-time clock
        int64_t wait;
    } cases[] = {
        {"fine-grained times", 5, 7, 0, 0},
        {"only the modification time whole", 0, 7, 0, 0},
        {"only the change time whole", 5, 0, 0, 0},
        {"whole seconds, in the second of the change", 0, 0, kSecond / 2, 3 * kSecond / 2 + kMargin},
        {"whole seconds, the next second", 0, 0, kSecond + 1, kSecond - 1 + kMargin},
        {"whole seconds, within the margin", 0, 0, 2 * kSecond + 1, kMargin - 1},
        {"whole seconds, the slot passed", 0, 0, 2 * kSecond + kMargin, 0},
        {"whole seconds, long ago", 0, 0, 3600 * kSecond, 0},
        {"whole seconds, changed ahead of this clock", 0, 0, -3600 * kSecond, 2 * kSecond + kMargin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        platform::FileInfo info;
        info.modifiedNs = (kLastChange - 10) * kSecond + c.modifiedNs;
        info.changedNs = kLastChange * kSecond + c.changedNs;
        g_now = kLastChange * kSecond + c.nowAfterChange;
        const bool coarse = c.modifiedNs == 0 && c.changedNs == 0;
        EXPECT_EQ(HasCoarseTimes(info), coarse);
        EXPECT_EQ(WaitBeforeReadNs(info, coarse ? FixedClock : UnreadClock), c.wait);
    }
}

}  // namespace
}  // namespace vorn
