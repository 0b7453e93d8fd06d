#include <gtest/gtest.h>

#include <set>

#include "engine/output_naming.h"

namespace vorn {
namespace {

struct NamingCase {
    std::string source, folder, output;
};

class OutputNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(OutputNaming, PutsTheMarkerBeforeTheLastDotOfTheFileName) {
    EXPECT_EQ(MakeOutputPath(GetParam().source, GetParam().folder), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputNaming,
    ::testing::Values(NamingCase{"/v/a.mp4", "", "/v/a_H.mp4"},
                      NamingCase{"/v/a.mp4", "/out", "/out/a_H.mp4"},
                      NamingCase{"/v/a.mp4", "/out/", "/out/a_H.mp4"},
                      NamingCase{"/v/a.mp4", "/", "/a_H.mp4"},
                      NamingCase{"/v/a.b.mp4", "", "/v/a.b_H.mp4"},
                      NamingCase{"/v/.mp4", "", "/v/_H.mp4"},
                      NamingCase{"/season.one/movie", "", "/season.one/movie_H"},
                      NamingCase{"movie.avi", "", "movie_H.avi"},
                      NamingCase{"/v/电影.RMVB", "/输出", "/输出/电影_H.RMVB"}));

TEST(DistinctOutput, NumbersNamesThatWouldLandOnATakenPath) {
    std::set<std::string> taken = {"/v/a_H.mp4", "/v/a (2)_H.mp4"};
    auto isTaken = [&](const std::string& p) { return taken.count(p) > 0; };
    EXPECT_EQ(DistinctOutputPath("/v/a.mp4", "", isTaken), "/v/a (3)_H.mp4");
    EXPECT_EQ(DistinctOutputPath("/w/b", "/v", isTaken), "/v/b_H");
}

}  // namespace
}  // namespace vorn
