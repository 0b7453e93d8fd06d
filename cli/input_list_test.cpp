// The list reader on the system it runs on: CR LF lists as Windows tools write them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/input_list.h"
#include "engine/output_naming.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

using namespace std::string_literals;

// On Windows the CR of a CR LF line is no part of the path (no Windows name can end in CR); on
// Linux a name may end in CR, so it is kept there. Any other CR stays a byte of the path.
TEST(InputList, ACarriageReturnEndingALineIsDroppedOnWindowsOnly) {
    const struct {
        const char* label;
        std::string text;
        bool nulSeparated;
        std::vector<std::string> onWindows, elsewhere;
    } cases[] = {
        {"Notepad: byte-order mark and CR LF, the last line without", "\xEF\xBB\xBFlib\\a.mp4\r\nlib\\b.mp4\r", false,
         {"lib\\a.mp4", "lib\\b.mp4"}, {"lib\\a.mp4\r", "lib\\b.mp4\r"}},
        {"dir /b: blank CR LF lines are empty", "a.mp4\r\n\r\n\r\nb.mp4\r\n", false, {"a.mp4", "b.mp4"},
         {"a.mp4\r", "\r", "\r", "b.mp4\r"}},
        {"only the CR before the newline goes", "a\rb.mp4\r\r\n", false, {"a\rb.mp4\r"}, {"a\rb.mp4\r\r"}},
        {"a -0 list keeps every byte", "a.mp4\r\0b.mp4\0"s, true, {"a.mp4\r", "b.mp4"}, {"a.mp4\r", "b.mp4"}},
    };
    test::ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto list = folder / "list";
        test::WriteFile(list, std::vector<uint8_t>(c.text.begin(), c.text.end()));
        cli::ListBudget budget;
        std::vector<std::string> paths;
        std::string problem;
        ASSERT_TRUE(cli::ReadInputList(list.string(), c.nulSeparated, budget, paths, problem)) << problem;
        EXPECT_EQ(paths, kWindowsNames ? c.onWindows : c.elsewhere);
    }
}

}  // namespace
}  // namespace vorn
