// The own reader against inih itself: every file, hand-picked or generated, must give the same
// calls (line, section, name, value) and the same first error line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "settings/ini_reader.h"
#include "settings/inih_lines.h"

namespace vorn {
namespace {

using Reader = int (*)(const std::vector<std::string>&, const IniEntryHandler&);

// The calls and the result as text; the handler refuses the entries of line `refuseLine`.
std::string Trace(Reader read, const std::vector<std::string>& lines, int refuseLine = 0) {
    std::string trace;
    const int result = read(lines, [&](const std::string& section, const std::string& name,
                                       std::string_view value, int line) {
        trace += std::to_string(line) + " [" + section + "] <" + name + "> = <" + std::string(value) + ">\n";
        return line != refuseLine;
    });
    return trace + "-> " + std::to_string(result);
}

void ExpectSameReading(const std::vector<std::string>& lines) {
    std::string shown;
    for (const auto& line : lines) shown += "|" + line + "|\n";
    for (int refuse : {0, 2}) {
        const std::string expected = Trace(ReadIniLinesWithInih, lines, refuse);
        EXPECT_EQ(Trace(ReadIniLines, lines, refuse), expected) << shown << "refused line " << refuse;
    }
}

const std::string kBom = "\xEF\xBB\xBF";

TEST(IniReader, ReadsAsInihDoes) {
    const std::vector<std::vector<std::string>> files = {
        // sections
        {"[sec]", "k=v"}, {"[ sec ]", "k=v"}, {"[sec", "k=v"}, {"[sec] trailing", "k=v"}, {"[]", "k=v"},
        {"[a]b]", "k=v"}, {"[[s]]", "k=v"}, {"[a;b]", "k=v"}, {"[a] ;c", "k=v"}, {"[a ;c]", "k=v"},
        {"[" + std::string(60, 'S') + "]", "k=v"}, {"[" + std::string(49, 'S') + "]", "k=v"},
        // names, separators, values, inline comments
        {"k=v"}, {"k = v "}, {"k:v"}, {" k : v"}, {"k==v"}, {"k:=v"}, {"k=:v"}, {"k:v=w"}, {"k"}, {"=v"},
        {"k=v;c"}, {"k=v ;c"}, {"k=v\t;c"}, {"k=v\v;c"}, {"k=v #c"}, {"k=;c"}, {"k= ;c"}, {"k=v;c ;d"},
        {"k ;c=v"}, {"k;c=v"}, {"k  =  v  w  "}, {"k =", "k2 :"}, {"k=\"a ;b\""}, {"k\v=v"},
        {"\xa0k=v"}, {"k\xa0=v"},
        // comments, blank lines, line ends, byte order marks
        {";x", "#x", "  ;x", "\t#x", "", "   ", "\t", " \r"}, {"k=v\r", "[s]\r", "k=v \r"},
        {kBom + "[s]", "k=v"}, {"[s]", kBom + "k=v"}, {kBom + " k=v"}, {kBom}, {"\xEF\xBB[s]"},
        // continuation lines
        {"[s]", "k=v", "  more", "\tmore2", "\vx", "\fx", "\rx"}, {"[s]", "  more"}, {"  more"},
        {"[s]", "k=v", "  a=b"}, {"[s]", "k=v", "", ";c", "  more"}, {"[s]", "k=v", "[t]", "  more"},
        {"[s]", "k=v", "[t", "  more"}, {"[s]", "k=v", "bad", "  more"}, {"[s]", "k=v", "  x ;c"},
        {"[s]", "k=v", "  ;c", "  #c", "  [t]"}, {"[s]", " [t]", "  x"}, {"[s]", "=", "  x"},
        {"[s]", "k=", "  x"}, {"[s]", std::string(60, 'N') + "=v", "  more"},
        {"[s]", std::string(49, 'N') + "=v", "  more"}, {"[s]", "k=v", std::string(197, ' ') + "x"},
        // errors: the first one counts, reading goes on
        {"bad1", "bad2", "k=v"}, {"[s]", "x=1", "bad", "y=2", "bad2"}, {"\x01garbage"}, {"]x", "k=v"},
        // the longest line read whole, and one that is cut
        {"[s]", "k" + std::string(195, 'v') + "=x"}, {"[s]", "k" + std::string(196, 'v') + "=x"},
    };
    for (const auto& lines : files) ExpectSameReading(lines);
}

// Short files of the characters the rules turn on, in every arrangement a seeded draw makes.
TEST(IniReader, ReadsGeneratedFilesAsInihDoes) {
    const std::vector<std::string> pieces = {"[", "]", "=", ":", ";", "#", " ", "\t", "\r", "\v", "a", "b",
                                             "k", "v", "s", kBom, "\xc3\xa9", "  "};
    std::mt19937 random(20240611);
    for (int file = 0; file < 20000; ++file) {
        std::vector<std::string> lines(1 + random() % 5);
        for (auto& line : lines) {
            const size_t length = random() % 9;
            for (size_t i = 0; i < length; ++i) line += pieces[random() % pieces.size()];
            if (random() % 50 == 0) line.insert(random() % (line.size() + 1), std::string(190, 'a'));
        }
        ExpectSameReading(lines);
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace vorn
