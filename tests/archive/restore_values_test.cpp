#include "archive/common/lasterror.h"
#include "archive/restore/cutpieces.h"
#include "archive/restore/restoreplan.h"
#include "platform/textinputfile.h"
#include "tests/archive/onconnections.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One column type (or a few columns) and the values at its edges, each
// inserted as written here, with the fixture's connection in utf8mb4.
struct ValueCase
{
    const char* name;
    std::string columns;              // beside the key and the padding
    std::vector<std::string> values;  // each one row's, for the columns of insert
    std::string shown = "HEX(v)";     // what is compared, row by row
    std::string insert = "v";         // the columns the values fill
    const char* type = nullptr;       // a data type plugin the server may lack
    // The values are inserted in this sql_mode; '' for values that only
    // servers of old defaults take, as legacy tables hold them.
    std::string mode = "STRICT_ALL_TABLES";
    // Why the case does not pass yet: it is skipped, with this reason.
    const char* fault = nullptr;
};

const std::string kTable = "index_values0001";
// Copies of the rows make the table about three INSERT lines of the save
// long, as short as a table that a restore on several connections writes
// in pieces can be; each piece then holds every value.
constexpr int kRows = 1600;
constexpr int kPadBytes = 1900;
constexpr unsigned kSeveral = 4;

// Texts with what a script line or a literal must carry with care.
std::vector<std::string> Texts(std::vector<std::string> own)
{
    for (const char* value : {R"('back\\slash\\')", R"('\\')", R"('it''s "both"')", R"('"')", "'trailing   '",
                              "' '", "''", "NULL", R"('zero\0byte')", R"('cr\rlf\ncrlf\r\n')", R"('eof\Zx')",
                              R"('\\0 is no zero byte')"})
        own.emplace_back(value);
    return own;
}

std::string AllBytes()
{
    return "0x" + Hex(AllByteValues());
}

const std::vector<ValueCase>& Cases()
{
    static const std::vector<ValueCase> cases = {
        {"Tinyint", "v TINYINT", {"-128", "127", "0", "-1", "NULL"}},
        {"TinyintUnsigned", "v TINYINT UNSIGNED", {"0", "255", "1", "NULL"}},
        {"Smallint", "v SMALLINT", {"-32768", "32767", "0", "-1"}},
        {"SmallintUnsigned", "v SMALLINT UNSIGNED", {"0", "65535"}},
        {"Mediumint", "v MEDIUMINT", {"-8388608", "8388607", "0", "-1"}},
        {"MediumintUnsigned", "v MEDIUMINT UNSIGNED", {"0", "16777215"}},
        {"Int", "v INT", {"-2147483648", "2147483647", "0", "-1"}},
        {"IntUnsigned", "v INT UNSIGNED", {"0", "4294967295"}},
        {"Bigint", "v BIGINT", {"-9223372036854775808", "9223372036854775807", "0", "-1"}},
        {"BigintUnsigned", "v BIGINT UNSIGNED", {"0", "18446744073709551615", "9223372036854775808"}},
        // A number 0 is the year 0000, a text '0' or '00' the year 2000; 1 to
        // 99 stand for 2001 to 2069 and 1970 to 1999.
        {"Year", "v YEAR",
         {"0", "'0'", "'00'", "1901", "2000", "2069", "2155", "1", "69", "70", "'99'", "NULL"},
         "HEX(CAST(v AS CHAR))"},
        {"Decimal65",
         "v DECIMAL(65,30)",
         {"99999999999999999999999999999999999.999999999999999999999999999999",
          "-99999999999999999999999999999999999.999999999999999999999999999999",
          "12345678901234567890123456789012345.123456789012345678901234567890", "0.000000000000000000000000000001",
          "-0.000000000000000000000000000001", "0", "NULL"},
         "HEX(CAST(v AS CHAR))"},
        {"Decimal5", "v DECIMAL(5,2)", {"-999.99", "999.99", "-0.01", "0"}, "HEX(CAST(v AS CHAR))"},
        // The server keeps a negative zero as zero; FLOAT's own text has six
        // digits, its value more.
        {"Float", "v FLOAT",
         {"0", "-0e0", "1.1", "3.4028234e38", "-3.4028234e38", "1.17549435e-38", "1.4e-45", "123456789.123456789",
          "4.9e-324", "NULL"},
         "HEX(CAST(CAST(v AS DOUBLE) AS CHAR))"},
        {"Double", "v DOUBLE",
         {"0", "-0e0", "1.1", "3.4028234e38", "1.7976931348623157e308", "-1.7976931348623157e308", "4.9e-324",
          "2.2250738585072014e-308", "1e-300", "123456789.123456789", "0.1e0 + 0.2e0", "NULL"},
         "HEX(CAST(v AS CHAR))"},
        {"Date", "v DATE", {"'0000-00-00'", "'2024-00-00'", "'1000-01-01'", "'9999-12-31'", "'2024-02-29'", "NULL"}},
        {"Time", "v TIME(6)",
         {"'-838:59:59'", "'838:59:59.000001'", "'838:59:59.999999'", "'-00:00:00.000001'", "'00:00:00'", "NULL"}},
        {"Datetime", "v DATETIME(6)",
         {"'0000-00-00 00:00:00'", "'1000-01-01 00:00:00'", "'9999-12-31 23:59:59.999999'",
          "'2023-10-29 02:30:00.000001'", "NULL"}},
        // In UTC: the bounds, and the instants about the two daylight saving
        // changes of Europe/Berlin, whose sessions the code's are in.
        {"Timestamp", "v TIMESTAMP(6) NULL DEFAULT NULL",
         {"'0000-00-00 00:00:00'", "'1970-01-01 00:00:01'", "'2038-01-19 03:14:07.999999'",
          "'2023-03-26 00:59:59.999999'", "'2023-03-26 01:00:00'", "'2023-10-29 00:30:00'", "'2023-10-29 01:30:00'",
          "NULL"},
         "HEX(v), UNIX_TIMESTAMP(v)"},
        // Without a default, which sessions of the old default would give
        // them (the first one CURRENT_TIMESTAMP, the others zero).
        {"TimestampWithoutDefault", "v TIMESTAMP(6) NOT NULL, w TIMESTAMP NOT NULL",
         {"'2023-10-29 00:30:00', '0000-00-00 00:00:00'", "'2038-01-19 03:14:07.999999', '1970-01-01 00:00:01'"},
         "HEX(v), UNIX_TIMESTAMP(v), HEX(w)", "v, w"},
        {"CharLatin1", "v CHAR(40) CHARACTER SET latin1", Texts({"0xFF", "'é'"})},
        {"VarcharLatin1", "v VARCHAR(40) CHARACTER SET latin1", Texts({"0xFF", "0x61FF5C"})},
        {"TextLatin1", "v TEXT CHARACTER SET latin1", Texts({"0xFF", AllBytes()})},
        {"CharUtf8mb4", "v CHAR(40) CHARACTER SET utf8mb4", Texts({"'Привет, мир'", "'😀 \\\\ 𝄞'"})},
        {"VarcharUtf8mb4", "v VARCHAR(40) CHARACTER SET utf8mb4", Texts({"'Ёлка\\\\ёж'", "'😀'"})},
        {"TextUtf8mb4", "v TEXT CHARACTER SET utf8mb4", Texts({"'Привет 👋 мир'", "'\\\\Ж\\\\'"})},
        // Characters of two or four bytes holding a quote's or a backslash's
        // byte, and those whose second byte is a backslash's.
        {"WideAndEastAsianCharsets",
         "u16 VARCHAR(20) CHARACTER SET utf16, u32 TEXT CHARACTER SET utf32, uc CHAR(10) CHARACTER SET ucs2, "
         "sj VARCHAR(20) CHARACTER SET sjis, gb VARCHAR(20) CHARACTER SET gbk, b5 VARCHAR(20) CHARACTER SET big5",
         {"'a''\\\\b😀', 'x''\\\\y😀', '''\\\\Ж', 'ソ表\\\\', '運''', '許功'",
          "_utf16 0x5C27, _utf32 0x00005C27, _ucs2 0x275C, 'ﾝ', '', NULL", "'', '', '', '', NULL, ''"},
         "HEX(u16), HEX(u32), HEX(uc), HEX(sj), HEX(gb), HEX(b5)", "u16, u32, uc, sj, gb, b5"},
        {"Binary4", "v BINARY(4)", {"0x00000000", "0x61000000", "0xFFFFFFFF", "'ab'", "''", "0x5C00", "NULL"}},
        {"Varbinary", "v VARBINARY(300)", {AllBytes(), "0x610000", "0x00", "0x5C", "0x27", "''", "NULL"}},
        {"Blob", "v BLOB", {AllBytes(), "REVERSE(" + AllBytes() + ")", "0x0D0A1A00", "0x5C27", "''", "NULL"}},
        {"Enum", "v ENUM('', 'a', 'b''c', 'x,y', 'back\\\\', 'д') CHARACTER SET utf8mb4",
         {"''", "'a'", "'b''c'", "'x,y'", "'back\\\\'", "'д'", "2", "NULL"},
         "HEX(v), v + 0"},
        {"Set", "v SET('a', 'b', 'ж', 'z z') CHARACTER SET utf8mb4",
         {"''", "'a'", "'a,b'", "'b,a'", "'a,ж,z z'", "15", "NULL"},
         "HEX(v), v + 0"},
        // A SET whose members include '' writes that member as nothing in
        // its text, and an ENUM's error value (0) writes as its '' member's
        // text.
        {"SetWithEmptyMember", "v SET('', 'a', 'b') CHARACTER SET utf8mb4", {"1", "3", "7", "''", "'a'", "NULL"},
         "HEX(v), v + 0", "v"},
        {"EnumWithEmptyMember", "v ENUM('', 'a', '7') CHARACTER SET utf8mb4", {"1", "''", "'a'", "'7'", "3", "NULL"},
         "HEX(v), v + 0", "v"},
        {"Bit1", "v BIT(1)", {"b'0'", "b'1'", "NULL"}},
        {"Bit64", "v BIT(64)", {"b'0'", "0xFFFFFFFFFFFFFFFF", "0x8000000000000001", "0x00000000000000FF", "NULL"}},
        {"Json", "v JSON",
         {R"('{"q": "a\\"b", "u": "\\u00e9", "p": "c:\\\\x", "n": [1, 2.5e300, null, true], "e": "😀"}')", "'[]'",
          "'null'", R"('""')", R"('["it''s", "\\\\"]')", "NULL"}},
        {"Uuid", "v UUID",
         {"'00000000-0000-0000-0000-000000000000'", "'ffffffff-ffff-ffff-ffff-ffffffffffff'",
          "'6aa282a4-fc51-11f1-a622-02fc00000001'", "NULL"},
         "CAST(v AS CHAR)", "v", "uuid"},
        {"Inet6", "v INET6",
         {"'::'", "'::1'", "'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff'", "'::ffff:1.2.3.4'", "'fe80::5c27:a0d'", "NULL"},
         "CAST(v AS CHAR)", "v", "inet6"},
        {"GeneratedAndInvisible",
         "a INT, b VARCHAR(20) CHARACTER SET utf8mb4, gv INT AS (a * 2) VIRTUAL, "
         "gs VARCHAR(40) CHARACTER SET utf8mb4 AS (CONCAT(b, '\\\\''', a)) STORED, "
         "inv VARCHAR(10) CHARACTER SET utf8mb4 INVISIBLE DEFAULT 'hid', c INT NOT NULL DEFAULT 7",
         {"1, 'x', 'seen', 2", "NULL, NULL, DEFAULT, DEFAULT", "-5, 'ж''\\\\', '', 0"},
         "HEX(a), HEX(b), HEX(gv), HEX(gs), HEX(inv), HEX(c)", "a, b, inv, c"},
    };
    return cases;
}

using Rows = std::vector<std::vector<std::string>>;

struct Snapshot
{
    Rows definition;
    Rows checksum;
    Rows rows;
    bool operator==(const Snapshot&) const = default;
};

// The server's checksum of a table with a VIRTUAL column reads that
// column's bytes uncomputed: it differs between copies of the same rows.
Snapshot Take(CMySQLConnection& connection, const ValueCase& c)
{
    const bool bVirtual = !QueryRows(connection, "SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                                 "DATABASE() AND TABLE_NAME = '" + kTable +
                                                     "' AND EXTRA LIKE 'VIRTUAL%'")
                               .empty();
    return {QueryRows(connection, "SHOW CREATE TABLE " + kTable),
            bVirtual ? Rows{} : QueryRows(connection, "CHECKSUM TABLE " + kTable + " EXTENDED"),
            QueryRows(connection, "SELECT id, " + c.shown + ", MD5(pad) FROM " + kTable + " ORDER BY id")};
}

// The table with the case's rows.
void Create(CMySQLConnection& admin, const ValueCase& c)
{
    Exec(admin, "SET NAMES utf8mb4, sql_mode = '" + c.mode + "', time_zone = '+00:00'");
    Exec(admin, "CREATE TABLE " + kTable + " (id INT NOT NULL PRIMARY KEY, " + c.columns +
                    ", pad VARCHAR(2000) CHARACTER SET latin1 NOT NULL DEFAULT '') ENGINE=InnoDB");
    for (std::size_t i = 0; i < c.values.size(); ++i)
        Exec(admin, "INSERT INTO " + kTable + " (id, " + c.insert + ") VALUES (" + std::to_string(i + 1) + ", " +
                        c.values[i] + ")");
}

// Copies of the case's rows, with the padding, up to kRows.
void Grow(CMySQLConnection& admin, const ValueCase& c)
{
    std::string copied;
    for (std::size_t at = 0; at != std::string::npos;) {
        std::size_t end = c.insert.find(", ", at);
        copied += "src." + c.insert.substr(at, end == std::string::npos ? end : end - at) + ", ";
        at = end == std::string::npos ? end : end + 2;
    }
    Exec(admin, "INSERT INTO " + kTable + " (id, " + c.insert + ", pad) SELECT seq, " + copied + "REPEAT('p', " +
                    std::to_string(kPadBytes) + ") FROM seq_" + std::to_string(c.values.size() + 1) + "_to_" +
                    std::to_string(kRows) + " JOIN " + kTable + " AS src ON src.id = 1 + seq % " +
                    std::to_string(c.values.size()));
}

// How many pieces a restore on nSessions sessions writes the table's rows in.
std::size_t PiecesOfScript(std::size_t nSessions)
{
    CTextInputFile file;
    EXPECT_TRUE(file.Open("morkhal_recs.sqb"));
    const RestorePlan plan = PlanRestore(file);
    EXPECT_EQ(plan.blocks.size(), 1u);
    return plan.blocks.empty() ? 0 : CutPieces(plan.blocks, nSessions).at(0).size();
}

// The first row that differs, with the compared values as the server wrote
// them (hex digits and numbers).
std::string FirstDifference(const Snapshot& before, const Snapshot& after)
{
    if (before.rows.size() != after.rows.size())
        return std::to_string(after.rows.size()) + " rows instead of " + std::to_string(before.rows.size());
    auto joined = [](const std::vector<std::string>& row) {
        std::string text;
        for (const auto& value : row)
            text += (value == "NULL" ? value : HexDecode(value)) + " ";
        return text;
    };
    for (std::size_t i = 0; i < before.rows.size(); ++i)
        if (before.rows[i] != after.rows[i])
            return "row " + std::to_string(i + 1) + ": " + joined(after.rows[i]) + "instead of " +
                   joined(before.rows[i]);
    return {};
}

void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.name;
}

class RestoreValues : public testing::TestWithParam<ValueCase>
{
};

}  // namespace

// Every value of each type comes back as it was saved, whether one
// connection saves and restores the table or several, which write its rows
// in pieces. The code's sessions start in a zone with daylight saving and
// in sql_modes that would change how values are read and written, and
// with the old defaults of TIMESTAMP columns, as a user's option file can
// set them.
TEST_P(RestoreValues, EveryValueComesBackAsSaved)
{
    const ValueCase& c = GetParam();
    if (c.fault) {
        GTEST_SKIP() << c.fault;
    }
    CScratchDatabase db("tar_values");
    if (c.type) {
        const std::string known = "SELECT 1 FROM information_schema.PLUGINS WHERE PLUGIN_TYPE = 'DATA TYPE' AND "
                                  "PLUGIN_NAME = '" + std::string(c.type) + "'";
        if (QueryRows(db.Admin(), known).empty()) {
            GTEST_SKIP() << "the server has no " << c.type << " type";
        }
    }
    Create(db.Admin(), c);
    std::string init = "SET sql_mode = 'ANSI,NO_BACKSLASH_ESCAPES,PAD_CHAR_TO_FULL_LENGTH,EMPTY_STRING_IS_NULL', "
                       "explicit_defaults_for_timestamp = 0";
    if (HasNamedTimeZone(db.Admin(), "Europe/Berlin"))
        init += ", time_zone = 'Europe/Berlin'";
    CSessionInitCommand session(init);
    CTempDir dir;
    // On one connection the case's rows alone, on several the grown table.
    for (unsigned n : {1u, kSeveral}) {
        if (n > 1)
            Grow(db.Admin(), c);
        const Snapshot before = Take(db.Admin(), c);
        ASSERT_EQ(before.rows.size(), n > 1 ? static_cast<std::size_t>(kRows) : c.values.size());
        ASSERT_TRUE(SaveOn(n, db.Name(), "morkhal_recs.sqb")) << TakeLastError();
        if (n > 1) {
            ASSERT_GE(PiecesOfScript(n), 2u);
        }
        Exec(db.Admin(), "DROP TABLE " + kTable);
        ASSERT_TRUE(RestoreOn(n, db.Name())) << n << " connections: " << TakeLastError();
        const Snapshot after = Take(db.Admin(), c);
        EXPECT_EQ(after.definition, before.definition) << n << " connections";
        EXPECT_EQ(after.checksum, before.checksum) << n << " connections";
        EXPECT_EQ(FirstDifference(before, after), "") << n << " connections";
    }
}

INSTANTIATE_TEST_SUITE_P(Types, RestoreValues, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ValueCase>& param) { return std::string(param.param.name); });

// The ENUM error value (0, which a server that was not strict stored for a
// value of no member) cannot be stored again under the restore's strict
// mode: the restore fails and keeps the table as it was, rather than load
// another member in its place.
TEST(RestoreValues, EnumErrorValueFailsTheRestoreAndKeepsTheTable)
{
    CScratchDatabase db("tar_values_enum0");
    Exec(db.Admin(), "CREATE TABLE " + kTable + " (id INT PRIMARY KEY, v ENUM('', 'a'))");
    Exec(db.Admin(), "SET SESSION sql_mode = ''");
    Exec(db.Admin(), "INSERT INTO " + kTable + " VALUES (1, 'not a member'), (2, 'a')");
    CTempDir dir;
    ASSERT_TRUE(SaveOn(1, db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    EXPECT_FALSE(RestoreOn(1, db.Name()));
    const std::string error = TakeLastError();
    EXPECT_NE(error.find("прежними оставлены таблицы: `" + kTable + "`"), std::string::npos) << error;
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT id, v + 0 FROM " + kTable + " ORDER BY id"),
              (std::vector<std::vector<std::string>>{{Hex("1"), Hex("0")}, {Hex("2"), Hex("2")}}));
}
