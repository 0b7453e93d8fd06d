// Reading a bounded regular file into memory: the buffer starts at the file's size, so the cases
// that matter are a file at and just over the bound, and one whose size says less than it holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/regular_file.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

TEST(RegularFile, ReadsUpToTheBoundAndRefusesOneByteMore) {
    test::ScratchFolder folder;
    constexpr size_t kBound = size_t{1} << 20;
    const auto full = test::RandomBytes(kBound, 1);
    test::WriteFile(folder / "full", full);
    test::WriteFile(folder / "over", test::RandomBytes(kBound + 1, 2));
    std::string text, problem;
    ASSERT_TRUE(ReadRegularFile((folder / "full").string(), kBound, text, problem)) << problem;
    EXPECT_EQ(text, std::string(full.begin(), full.end()));
    EXPECT_FALSE(ReadRegularFile((folder / "over").string(), kBound, text, problem));
    EXPECT_EQ(problem, "larger than 1 MiB");
}

TEST(RegularFile, FileHoldingMoreThanItsSizeSaysIsReadWhole) {
    // A regular file of the kernel's that reports size 0: the buffer grows as the content comes.
    std::ifstream stream("/proc/self/cmdline", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty());
    std::string text, problem;
    ASSERT_TRUE(ReadRegularFile("/proc/self/cmdline", size_t{1} << 20, text, problem)) << problem;
    EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace vorn
