#include "engine/checked_replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "engine/partial_file.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// The file found at the target is replaced only when the check, made of that very file where it
// lies once off the name, says so; else it is back under its name, whole, and the new file keeps
// its own name. The check sees a file put there after any earlier look.
TEST(CheckedReplace, AFileFoundIsReplacedOnlyWhenItsCheckSaysSo) {
    const struct {
        const char* label;
        bool fileThere;
        bool mayReplace;
        int result;
    } cases[] = {
        {"nothing there", false, false, 0},
        {"a file there that may go", true, true, 0},
        {"a file there that may not go", true, false, EEXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::ScratchFolder folder;
        const auto fresh = test::RandomBytes(100, 1), found = test::RandomBytes(70, 2);
        const fs::path from = folder / ".new", to = folder / "out_H.mp4";
        test::WriteFile(from, fresh);
        if (c.fileThere) test::WriteFile(to, found);
        int checks = 0;
        const int result = PutCheckedInPlace(
            from.string(), to.string(),
            [&](const std::string& displaced) {
                ++checks;
                EXPECT_EQ(test::ReadFile(displaced), found) << "the check looks at the file found";
                EXPECT_FALSE(fs::exists(to) && test::ReadFile(to) == found) << "taken off its name first";
                return c.mayReplace;
            },
            [&] { return (folder / RandomPartialName()).string(); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(checks, c.fileThere ? 1 : 0);
        EXPECT_EQ(test::ReadFile(to), c.result == 0 ? fresh : found);
        EXPECT_EQ(fs::exists(from), c.result != 0);
        if (c.result != 0) {
            EXPECT_EQ(test::ReadFile(from), fresh);
        }
        size_t names = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path())) ++names;
        EXPECT_EQ(names, c.result == 0 ? 1u : 2u) << "nothing left aside";
    }
}

}  // namespace
}  // namespace vorn
