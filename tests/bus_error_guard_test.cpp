// The SIGBUS guard on several threads at once, each reading a map of its own file that was cut
// short: a read past the cut ends as false on that thread only, reads within it complete, and
// the handler never takes one thread's fault for another's range.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "bus_error_guard.h"
#include "test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

struct SumRange {
    const volatile uint8_t* begin;
    size_t size;
    unsigned sum = 0;
};

void Sum(void* context) {
    auto& range = *static_cast<SumRange*>(context);
    for (size_t i = 0; i < range.size; i += 512) range.sum += range.begin[i];
}

TEST(BusErrorGuard, ReadsPastACutEndAsFalseOnEachThreadAlone) {
    test::ScratchFolder folder;
    constexpr size_t kMapped = 256 * 1024, kKept = 64 * 1024;
    constexpr int kThreads = 4, kRounds = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const fs::path path = folder / ("in" + std::to_string(t));
            test::WriteFile(path, test::RandomBytes(kMapped, static_cast<uint32_t>(t + 1)));
            const int fd = ::open(path.c_str(), O_RDONLY);
            void* map = fd >= 0 ? ::mmap(nullptr, kMapped, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
            if (map == MAP_FAILED || ::truncate(path.c_str(), kKept) != 0) {
                ++failures;
                return;
            }
            const auto* bytes = static_cast<const uint8_t*>(map);
            for (int round = 0; round < kRounds; ++round) {
                SumRange kept{bytes, kKept};
                SumRange whole{bytes, kMapped};
                SumRange beyond{bytes + kKept, kMapped - kKept};
                if (!TouchCatchingBusError(bytes, kKept, Sum, &kept)) ++failures;
                if (TouchCatchingBusError(bytes, kMapped, Sum, &whole)) ++failures;
                if (TouchCatchingBusError(bytes + kKept, kMapped - kKept, Sum, &beyond)) ++failures;
            }
            ::munmap(map, kMapped);
            ::close(fd);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vorn
