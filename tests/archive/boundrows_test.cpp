#include "archive/restore/boundrows.h"
#include "db/boundcolumns.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using K = EColumnKind;

// A bound value as text, "NULL" for none, "#n" for a number bound as one.
std::vector<std::string> Row(const BoundColumns& bound, std::size_t nRow)
{
    std::vector<std::string> values;
    for (const BoundColumn& column : bound.columns) {
        if (column.indicators[nRow] == kBoundNull)
            values.emplace_back("NULL");
        else if (column.bInteger)
            values.push_back("#" + std::to_string(column.integers[nRow]));
        else
            values.emplace_back(column.values[nRow], column.lengths[nRow]);
    }
    return values;
}

}  // namespace

// What the restore binds is what the server would have stored from the
// literal: quotes doubled inside stand for one, backslashes are bytes,
// hex literals are their bytes, a YEAR is bound as the number it is.
TEST(BoundRows, BindsTheValuesTheLiteralsStandFor)
{
    const std::vector<K> kinds = {K::Integer, K::Text, K::Binary, K::Year, K::Double, K::DateTime, K::Set};
    const std::string line = " (1, 'it''s D:\\a\\', 0x00FF41, 0, -1.5e-300, '2024-01-01 00:00:00', 5),"
                             "(-2,\"say \"\"hi\"\"\",X'',NULL,12.25,NULL,0);";
    BoundColumns bound;
    std::string arena;
    ASSERT_TRUE(BindRows(line, kinds, bound, arena));
    ASSERT_EQ(bound.nRows, 2u);
    EXPECT_EQ(Row(bound, 0), (std::vector<std::string>{"1", "it's D:\\a\\", std::string("\0\xFF" "A", 3), "#0",
                                                       "-1.5e-300", "2024-01-01 00:00:00", "#5"}));
    EXPECT_EQ(Row(bound, 1), (std::vector<std::string>{"-2", "say \"hi\"", "", "NULL", "12.25", "NULL", "#0"}));
    EXPECT_GE(bound.nBytes, line.size() / 2);
}

// Anything the server might read otherwise from a bound value than from
// the literal, and anything but rows of literals, goes as text.
TEST(BoundRows, LeavesToTheTextWhatABoundValueMightChange)
{
    struct Case
    {
        const char* rows;
        std::vector<K> kinds;
    } cases[] = {
        {"(1.5)", {K::Integer}},          // a fraction the column rounds
        {"(1e3)", {K::Integer}},          // an exponent a text would stop at
        {"(1e3)", {K::Decimal}},          // a float literal, not a decimal
        {"('7')", {K::Integer}},          // a text where a number was saved
        {"('a')", {K::Enum}},             // a member's name, as earlier saves wrote it
        {"('5')", {K::Set}},              // which may be digits
        {"(5)", {K::Text}},               // a number in a text column
        {"(0x41)", {K::Date}},            // a hex literal's bytes in a date
        {"(0x41)", {K::Enum}},
        {"(0x414)", {K::Binary}},         // an odd count of hex digits
        {"(b'101')", {K::Binary}},        // a bit literal
        {"(0b101)", {K::Binary}},
        {"(+1)", {K::Integer}},
        {"(.5)", {K::Decimal}},
        {"('2024')", {K::Year}},          // '0' and 0 are other years
        {"(1.5)", {K::Set}},
        {"(1.0)", {K::Year}},
        {"(99999999999999999999)", {K::Year}},
        {"(1.00000000000000000000000000000001)", {K::Double}},  // longer than a decimal keeps
        {"(1)", {K::Bit}},
        {"(1)", {K::Integer, K::Integer}},  // fewer values than columns
        {"(1, 2)", {K::Integer}},           // more
        {"(1),(2, 3)", {K::Integer}},
        {"(1) (2)", {K::Integer}},
        {"(1); DROP TABLE t", {K::Integer}},
        {"(DEFAULT)", {K::Integer}},
        {"(NOW())", {K::DateTime}},
        {"('unclosed)", {K::Text}},
        {"", {K::Integer}},
    };
    for (const Case& c : cases) {
        BoundColumns bound;
        std::string arena;
        EXPECT_FALSE(BindRows(c.rows, c.kinds, bound, arena)) << c.rows;
    }
}

// The types a table's columns must all have for its rows to go bound.
TEST(BoundRows, KnowsTheTypesWhoseRowsCanBeBound)
{
    struct Case
    {
        const char* type;
        K kind;
    } cases[] = {
        {"int(10) unsigned", K::Integer}, {"bigint(20)", K::Integer},     {"year(4)", K::Year},
        {"decimal(65,30)", K::Decimal},   {"double", K::Double},          {"datetime(6)", K::DateTime},
        {"varchar(255)", K::Text},        {"longblob", K::Binary},        {"enum('a','b')", K::Enum},
        {"set('x')", K::Set},             {"bit(1)", K::Other},           {"point", K::Other},
        {"uuid", K::Other},               {"inet6", K::Other},            {"vector(3)", K::Other},
        {"integer", K::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BindableKindOf(c.type), c.kind) << c.type;
}

// Where the server numbers a row (NULL in its AUTO_INCREMENT column), the
// line goes as text; the numbers given are bound as any other.
TEST(BoundRows, LeavesTheNumberingOfRowsToTheText)
{
    BoundColumns bound;
    std::string arena;
    EXPECT_FALSE(BindRows("(7, 'a'),(NULL, 'b');", {K::Integer, K::Text}, bound, arena, 0));
    EXPECT_TRUE(BindRows("(7, NULL),(8, 'b');", {K::Integer, K::Text}, bound, arena, 0));
}
