/*
 * Runs small plate tables through ParsePlateTable and checks both the sorted ids and the default
 * plate. Each case gives its rows as short strings, which Table turns into the HTML that the
 * parser reads. Expected values may differ on Windows, so a case can carry a second set, picked
 * through kSystemOrder. The empty list has its own test, because the parameterised one requires a
 * default.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collation/plate_order.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

struct OrderCase {
    const char* label;
    std::vector<std::string> rows;   // table rows as "id name default", first row first
    std::vector<int> orderedIds;     // PlatesByName
    int defaultId;                   // DefaultPlate
    // Where the Windows build, which asks the system's zh-CN order, differs (docs/windows.md).
    std::vector<int> orderedIdsOnWindows = {};
    // Read only when orderedIdsOnWindows is filled, so a case that sets that one must set both.
    int defaultIdOnWindows = 0;
};

#ifdef _WIN32
constexpr bool kSystemOrder = true;
#else
constexpr bool kSystemOrder = false;
#endif

std::string Table(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) {
        // The first and last space are the separators, so a name may hold spaces itself: "5 (试用)
        // 0" gives "5", "(试用)" and "0".
        const size_t a = row.find(' '), b = row.rfind(' ');
        text += "<tr><td>" + row.substr(0, a) + "</td><td>" + row.substr(a + 1, b - a - 1) +
                "</td><td></td><td>" + row.substr(b + 1) + "</td><td></td><td>0</td></tr>";
    }
    return text;
}

class PlateOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PlateOrder, ChineseCollationThenListOrder) {
    const auto plates = ParsePlateTable(Table(GetParam().rows));
    std::vector<int> ids;
    for (const AuthorityPlate* plate : PlatesByName(*plates)) ids.push_back(plate->m_id);
    const OrderCase& c = GetParam();
    const bool differs = kSystemOrder && !c.orderedIdsOnWindows.empty();
    EXPECT_EQ(ids, differs ? c.orderedIdsOnWindows : c.orderedIds);
    // Ends the test on null, as the next line dereferences the result.
    ASSERT_NE(DefaultPlate(*plates), nullptr);
    // With rows 1 and 3 marked default, the list runs 3, 2, 1, so the last default is plate 1
    // although plate 2 sorts first.
    EXPECT_EQ(DefaultPlate(*plates)->m_id, differs ? c.defaultIdOnWindows : c.defaultId);
}

// The list holds the table's rows last first, so of two equal names the later row comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlateOrder,
    ::testing::Values(
        OrderCase{"pinyin, not code points: li before zhang", {"1 张 0", "2 李 0"}, {2, 1}, 2},
        OrderCase{"a, bei, zhong", {"1 中文 0", "2 北京 0", "3 阿里 0"}, {3, 2, 1}, 3},
        OrderCase{"punctuation, then Han, then Latin with accents as their letters",
                  {"1 zeta 0", "2 éclair 0", "3 标准 0", "4 alpha 0", "5 (试用) 0"},
                  {5, 3, 4, 2, 1}, 5, {5, 4, 2, 1, 3}, 5},
        OrderCase{"equal names keep list order", {"1 阿里 0", "2 北京 0", "3 阿里 0"}, {3, 1, 2}, 3},
        OrderCase{"the last default in list order wins over the first name",
                  {"1 中文 1", "2 阿里 0", "3 北京 1"}, {2, 3, 1}, 1},
        OrderCase{"bytes that are not UTF-8 still take a place", {"1 \xff\xfe 0", "2 阿 0"}, {2, 1}, 2, {1, 2}, 1}),
    [](const auto& row) { return test::TestNameOf(row.param.label); });

TEST(PlateOrderEmpty, NoPlateNoDefault) {
    EXPECT_TRUE(PlatesByName(PlateList{}).empty());
    EXPECT_EQ(DefaultPlate(PlateList{}), nullptr);
}

}  // namespace
}  // namespace vorn
