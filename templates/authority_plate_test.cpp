/*
 * Checks how ParsePlateTable reads table text and which plate LastPlateNamed picks. The parser's
 * cases are data: each pairs a text with the plates expected in list order, which is the reverse
 * of the table because the parser puts each record at the front. One parameterized test compares
 * them field by field. Separate tests cover a very large table and the choice among equal names.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <limits>

#include "templates/authority_plate.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

struct Expected {
    int32_t id;
    std::string name;
    std::string key;
    int32_t isDefault;
    std::string code;  // all 16 bytes, zero padding included
    int32_t value;
};

// Takes any number of cells, so a case can also build a row too short to be a record by itself.
std::string Row(const std::vector<std::string>& cells) {
    std::string row = "<tr>";
    for (const auto& cell : cells) row += "<td>" + cell + "</td>";
    return row + "</tr>";
}

// Cuts or pads to the field's fixed 16 bytes: "c1" becomes those two characters and 14 zero bytes.
std::string Code(const std::string& text) {
    std::string code = text.substr(0, 16);
    code.resize(16, '\0');
    return code;
}

struct ParseCase {
    const char* label;
    std::string text;
    std::vector<Expected> plates;  // in list order: the table's last row first
};

class PlateParser : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PlateParser, ReadsTheTable) {
    const auto& c = GetParam();
    const auto plates = ParsePlateTable(c.text);
    // A wrong count must stop the test here: the loop below advances `expected` once per plate and
    // would run past its end.
    ASSERT_EQ(plates->size(), c.plates.size());
    auto expected = c.plates.begin();
    for (const auto& plate : *plates) {
        EXPECT_EQ(plate.m_id, expected->id);
        EXPECT_EQ(plate.m_name, expected->name);
        EXPECT_EQ(std::string(plate.m_keyHex.data()), expected->key);
        // The byte after the longest key must stay zero, or reading the field as a C string would
        // run on.
        EXPECT_EQ(plate.m_keyHex[128], '\0');
        EXPECT_EQ(plate.m_isDefault, expected->isDefault);
        // The code field has no terminator when all 16 bytes are used, so the length is given.
        EXPECT_EQ(std::string(plate.m_code.data(), 16), expected->code);
        EXPECT_EQ(plate.m_value, expected->value);
        ++expected;
    }
}

// Exactly as long as the parser's limit for a key; with "bc" appended, those two characters are
// cut.
const std::string k128(128, 'a');
// Its th cells are no cell markers, so the parser skips them and fills the first record from the
// next row.
const std::string kHeader = "<tr><th>id</th><th>name</th><th>key</th><th>d</th><th>c</th><th>v</th></tr>";

// Records are counted in cells, not rows. In the seventh-cell case the "2" left over from the
// first row becomes the id of a record whose other five cells come from the next row. The cell
// with an attribute is passed over, so only five are found and the parse ends. Among the numbers,
// " 12abc" reads as 12, "x1" as 0, and "2147483648" as 0 because it is one above the int32
// maximum, while "-2147483648" still fits.
INSTANTIATE_TEST_SUITE_P(
    Table, PlateParser,
    ::testing::Values(
        ParseCase{"empty", "", {}},
        ParseCase{"no row marker", "<td>1</td><td>a</td><td>b</td><td>0</td><td>c</td><td>2</td>", {}},
        ParseCase{"three rows, last first",
                  "<table>" + kHeader + Row({"1", "one", "0a", "0", "c1", "10"}) +
                      Row({"2", "two", "0b", "1", "c2", "20"}) +
                      Row({"3", "three", "0c", "0", "c3", "30"}) + "</table>",
                  {{3, "three", "0c", 0, Code("c3"), 30},
                   {2, "two", "0b", 1, Code("c2"), 20},
                   {1, "one", "0a", 0, Code("c1"), 10}}},
        ParseCase{"capital tags and content are lowercased",
                  "<TR><TD>7</TD><TD>Gold 金</TD><TD>ABCDEF</TD><TD>1</TD><TD>CODEabc</TD><TD>3</TD></TR>",
                  {{7, "gold 金", "abcdef", 1, Code("codeabc"), 3}}},
        ParseCase{"a header row of td cells is a record",
                  Row({"id", "name", "key", "default", "code", "value"}) +
                      Row({"5", "n", "k", "0", "c", "1"}),
                  {{5, "n", "k", 0, Code("c"), 1}, {0, "name", "key", 0, Code("code"), 0}}},
        ParseCase{"numbers read as the runtime scan reads them",
                  Row({" 12abc", "a", "", "x1", "c", "-2147483648"}) +
                      Row({"99999999999", "b", "", "+4", "c", "2147483648"}),
                  {{0, "b", "", 4, Code("c"), 0}, {12, "a", "", 0, Code("c"), std::numeric_limits<int32_t>::min()}}},
        ParseCase{"key text cut after 128 characters, code after 16",
                  Row({"1", "a", k128 + "bc", "0", "abcdefghijklmnopqrst", "0"}) +
                      Row({"2", "b", k128, "0", "0123456789", "0"}),
                  {{2, "b", k128, 0, Code("0123456789"), 0},
                   {1, "a", k128, 0, "abcdefghijklmnop", 0}}},
        ParseCase{"a seventh cell starts the next record",
                  "<tr><td>1</td><td>a</td><td>k</td><td>0</td><td>c</td><td>9</td><td>2</td></tr>" +
                      Row({"b", "k2", "1", "c2", "8"}),
                  {{2, "b", "k2", 1, Code("c2"), 8}, {1, "a", "k", 0, Code("c"), 9}}},
        ParseCase{"cells after the last row marker are ignored",
                  Row({"1", "a", "k", "0", "c", "9"}) + "<td>2</td><td>b</td>",
                  {{1, "a", "k", 0, Code("c"), 9}}},
        ParseCase{"a later table in the element adds its rows",
                  Row({"1", "a", "k", "0", "c", "9"}) + "<p>more</p><table>" +
                      Row({"2", "b", "k", "0", "c", "8"}) + "</table>",
                  {{2, "b", "k", 0, Code("c"), 8}, {1, "a", "k", 0, Code("c"), 9}}},
        ParseCase{"a cell with an attribute is not a cell marker: the record is incomplete",
                  Row({"1", "a", "k", "0", "c", "9"}) +
                      "<tr><td align=\"right\">2</td><td>b</td><td>k</td><td>0</td><td>c</td><td>8</td></tr>",
                  {{1, "a", "k", 0, Code("c"), 9}}},
        ParseCase{"an empty row at the end adds nothing",
                  Row({"1", "a", "k", "0", "c", "9"}) + "<tr></tr>", {{1, "a", "k", 0, Code("c"), 9}}},
        ParseCase{"an unterminated cell ends the parse",
                  Row({"1", "a", "k", "0", "c", "9"}) + "<tr><td>2</td><td>b</td><td>k", {{1, "a", "k", 0, Code("c"), 9}}}),
    [](const auto& row) { return test::TestNameOf(row.param.label); });

TEST(PlateParserSize, LargeTableWhoseOnlyRowMarkerComesLast) {
    // Searching the remaining text for "<tr>" before every record made this quadratic: a few
    // megabytes of cells kept the user-interface thread busy for minutes.
    std::string text;
    // Six cells of 58 bytes in all, so the text is about 8.7 million bytes. The single marker
    // stays ahead of the parser throughout, which keeps it reading records until no cell is left.
    for (int i = 0; i < 150000; ++i) text += "<td>1</td><td>n</td><td></td><td>0</td><td></td><td>2</td>";
    text += "<tr>";
    const auto plates = ParsePlateTable(text);
    ASSERT_EQ(plates->size(), 150000u);
    EXPECT_EQ(plates->front().m_value, 2);
}

// The table order 1, 2, 3 becomes the list 3, 2, 1. Both 3 and 2 are named "alpha", and the later
// in the list is 2, the earlier row of the table.
TEST(PlateChoice, LastPlateNamedIsTheLastInListOrder) {
    const auto plates = ParsePlateTable(Row({"1", "beta", "", "0", "", "0"}) + Row({"2", "alpha", "", "0", "", "0"}) +
                                        Row({"3", "alpha", "", "0", "", "0"}));
    EXPECT_EQ(LastPlateNamed(*plates, "alpha")->m_id, 2) << "the last plate in list order";
    // The comparison is exact while the parser lowercases names, so a name with a capital A-Z
    // finds no parsed plate.
    EXPECT_EQ(LastPlateNamed(*plates, "Alpha"), nullptr);
}

}  // namespace
}  // namespace vorn
