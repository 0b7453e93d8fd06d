// The SIGBUS guard on several threads at once, each reading a map of its own file that was cut
// short: a read past the cut ends as false on that thread only, reads within it complete, and
// the handler never takes one thread's fault for another's range.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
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
                if (TouchCatchingBusError(bytes, kKept, Sum, &kept) != TouchResult::Completed) ++failures;
                if (TouchCatchingBusError(bytes, kMapped, Sum, &whole) != TouchResult::Faulted) ++failures;
                if (TouchCatchingBusError(bytes + kKept, kMapped - kKept, Sum, &beyond) != TouchResult::Faulted) ++failures;
            }
            ::munmap(map, kMapped);
            ::close(fd);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// The guard and the SIGBUS dispositions around it. Each case runs in a fresh process of its own
// (bus_error_child), since the guard is installed once per process and some cases end it.
struct Ending {
    int signal = 0;     // the signal that ended the child, or 0
    int exitCode = -1;  // its exit code otherwise
    std::string calls;  // what the previous handler wrote, a letter per call
};

Ending RunChild(const std::string& caseName, const fs::path& scratch) {
    // A sanitizer's own SIGBUS handler would be the "previous" one: the cases assume none.
    const std::string command = "ASAN_OPTIONS=\"$ASAN_OPTIONS:handle_sigbus=0\" TSAN_OPTIONS=\"$TSAN_OPTIONS:handle_sigbus=0\" exec " +
                                std::string(VORN_BUS_ERROR_CHILD) + " " + caseName + " " + scratch.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    Ending ending;
    char buffer[64];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) ending.calls.append(buffer, n);
    const int status = ::pclose(pipe);
    if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
    if (WIFEXITED(status)) ending.exitCode = WEXITSTATUS(status);
    return ending;
}

TEST(BusErrorGuard, SignalsThatAreNotItsFaultsGoWhereTheyWouldHaveGone) {
    test::ScratchFolder folder;
    // The child exits 0 when every fault in an armed range was caught and nothing ran unguarded.
    const struct {
        const char* name;
        Ending expected;
    } cases[] = {
        {"sent-default", {SIGBUS, -1, ""}},
        {"sent-ignored-then-fault", {0, 0, ""}},
        {"sent-to-previous-then-faults", {0, 0, "h"}},
        {"one-shot-previous", {SIGBUS, -1, "h"}},
        {"handler-installed-after", {0, 0, ""}},
        {"handler-installed-after-writer", {0, 0, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending ending = RunChild(c.name, folder.Path());
        EXPECT_EQ(ending.signal, c.expected.signal);
        EXPECT_EQ(ending.exitCode, c.expected.exitCode);
        EXPECT_EQ(ending.calls, c.expected.calls);
    }
}

}  // namespace
}  // namespace vorn
