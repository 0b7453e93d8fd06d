// The numbers of the --json lines as a script reads them.
#include <gtest/gtest.h>

#include <string>

#include "cli/json_report.h"

namespace vorn {
namespace {

// Seconds are plain decimals, never with an exponent, in the file lines and the summary alike.
TEST(JsonReport, SecondsArePlainDecimals) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {1.3e-05, "0.0"}, {0.0004999, "0.0"}, {0.0005, "0.001"}, {0.000999, "0.001"},
        {0.0123456, "0.012"}, {0.4124, "0.412"}, {2.0, "2.0"}, {86399.9996, "86400.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const std::string expected = std::string("\"seconds\":") + c.text;
        const std::string file = cli::FileReportLine({"a.mp4", "a_H.mp4", "done", nullptr, nullptr, 1, c.seconds});
        EXPECT_NE(file.find(expected + "}"), std::string::npos) << file;
        cli::SummaryReport summary;
        summary.seconds = c.seconds;
        const std::string line = cli::SummaryReportLine(summary);
        EXPECT_NE(line.find(expected + ","), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace vorn
