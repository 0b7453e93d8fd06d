/*
 * Checks the path rules of output_naming.h with tables of strings: where an output goes, which
 * number a clashing name gets, which names Windows refuses and which spellings count as one name.
 * The paths are only compared as text, so none of the files they name has to exist. The Windows
 * rule and the case rule are passed in as a bool, so both settings are tested on whatever system
 * runs the tests.
 */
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

// An empty folder stands for the source's own. "/out" and "/out/" must give the same path, and "/"
// must not give "//a_H.mp4". In ".mp4" the last dot is the first character, so the marker leads
// the name. The dot in "/season.one/movie" belongs to a folder and must not attract the marker.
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

// With the plain name and " (2)" both taken, the search has to reach 3. The second call checks the
// other end: /v/b_H is free, so it gets no number, although the same folder holds other taken
// names.
TEST(DistinctOutput, NumbersNamesThatWouldLandOnATakenPath) {
    std::set<std::string> taken = {"/v/a_H.mp4", "/v/a (2)_H.mp4"};
    auto isTaken = [&](const std::string& p) { return taken.count(p) > 0; };
    EXPECT_EQ(DistinctOutputPath("/v/a.mp4", "", isTaken), "/v/a (3)_H.mp4");
    EXPECT_EQ(DistinctOutputPath("/w/b", "/v", isTaken), "/v/b_H");
}

// Windows' rule, asked for both systems: elsewhere every name is allowed.
TEST(OutputNameRefusal, RefusesWhatWindowsCannotCreate) {
    // Near misses stand beside the refusals: COM10, LPT0 and CONSOLE are ordinary names, while
    // "Aux .x_H" is still a device because the space before the dot does not count.
    const struct {
        std::string path;
        NameRefusal onWindows;
    } cases[] = {
        {"/out/clip_H.mp4", NameRefusal::None},
        {"/out/电影 (2)_H.RMVB", NameRefusal::None},
        {"C:\\out\\clip_H.mp4", NameRefusal::None},          // backslashes separate on Windows
        {"/CON/clip_H.mp4", NameRefusal::None},              // only the file name counts
        {"/out/CONSOLE_H", NameRefusal::None},
        {"/out/COM10_H", NameRefusal::None},
        {"/out/LPT0.mp4", NameRefusal::None},
        {"/out/.NUL_H", NameRefusal::None},
        {"/out/CON", NameRefusal::DeviceName},
        {"/out/nul.a_H.mp4", NameRefusal::DeviceName},       // the name before the first dot
        {"/out/Aux .x_H", NameRefusal::DeviceName},
        {"/out/PRN", NameRefusal::DeviceName},
        {"/out/com1", NameRefusal::DeviceName},
        {"/out/LPT9.mp4", NameRefusal::DeviceName},
        {"/out/COM\xC2\xB9.txt", NameRefusal::DeviceName},   // superscript one
        {"C:\\out\\conin$.x", NameRefusal::DeviceName},
        {"/out/clip_H.", NameRefusal::EndsInDotOrSpace},
        {"/out/clip_H.mp4 ", NameRefusal::EndsInDotOrSpace},
        {"/out/a<b_H", NameRefusal::ForbiddenCharacter},
        {"/out/a.mp4:stream_H", NameRefusal::ForbiddenCharacter},
        {"/out/what?_H.mp4", NameRefusal::ForbiddenCharacter},
        {"/out/\"quoted\"_H", NameRefusal::ForbiddenCharacter},
        {"/out/a|b*_H", NameRefusal::ForbiddenCharacter},
        {"/out/tab\there_H", NameRefusal::ForbiddenCharacter},
        {"/out/NUL?", NameRefusal::ForbiddenCharacter},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputNameRefusal(c.path, true), c.onWindows) << c.path;
        EXPECT_EQ(OutputNameRefusal(c.path, false), NameRefusal::None) << c.path;
    }
}

TEST(NameKey, UpperCasesOnlyWhereNamesIgnoreCase) {
    // Each row gives two spellings and whether they must meet once case is ignored. The last three
    // guard against folding too much: ß is not ss, and the simplified and traditional forms of a
    // character stay apart.
    const struct {
        std::string a, b;
        bool sameIgnoringCase;
    } cases[] = {
        {"/v/A.mp4", "/v/a.mp4", true},
        {"/V/Clip.MP4", "/v/cLIP.mp4", true},
        {"/v/Été ÿ.mp4", "/v/éTÉ Ÿ.mp4", true},                // Latin-1, and ÿ's upper case outside it
        {"/v/Łódź Ĺ.mp4", "/v/łÓDŹ ĺ.mp4", true},              // Latin Extended-A, both parities
        {"/v/Ελληνικά ς.mp4", "/v/ΕΛΛΗΝΙΚΆ Σ.mp4", true},       // Greek, final sigma
        {"/v/Москва ё.mp4", "/v/МОСКВА Ё.mp4", true},           // Cyrillic
        {"/v/Việt.mp4", "/v/VIỆT.mp4", true},                    // Vietnamese
        {"/v/ａｂ.mp4", "/v/ＡＢ.mp4", true},                      // fullwidth
        {"/v/电影.mp4", "/v/电影.mp4", true},
        {"/v/a\xff.mp4", "/v/A\xff.mp4", true},                  // a byte that is not UTF-8 stays
        {"/v/a.mp4", "/v/b.mp4", false},
        {"/v/ss.mp4", "/v/ß.mp4", false},
        {"/v/电影.mp4", "/v/電影.mp4", false},
    };
    for (const auto& c : cases) {
        // Only the equality of the two keys matters here, not how they are spelled; the check
        // after the loop pins one exact spelling, in which ß and the stray byte pass through
        // unchanged.
        EXPECT_EQ(NameKey(c.a, true) == NameKey(c.b, true), c.sameIgnoringCase) << c.a << " " << c.b;
        EXPECT_EQ(NameKey(c.a, false), c.a);
    }
    EXPECT_EQ(NameKey("/v/Straße ÿ \xff", true), "/V/STRAßE Ÿ \xff");
}

}  // namespace
}  // namespace vorn
