#include "archive/backup.h"
#include "archive/lasterror.h"
#include "archive/restore.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <gtest/gtest.h>
#include <map>

namespace {

struct TableCase
{
    const char* what;
    std::string name;  // 16 bytes with "index_"
    std::string columns;
    std::vector<std::string> values;  // each one row's VALUES list, sent with its exact bytes
};

struct Snapshot
{
    std::vector<std::vector<std::string>> fields;
    std::vector<std::vector<std::string>> rows;
    bool operator==(const Snapshot&) const = default;
};

std::string Quoted(const std::string& name)
{
    std::string out = "`";
    for (char c : name)
        out += c == '`' ? std::string("``") : std::string(1, c);
    return out + "`";
}

Snapshot Take(CMySQLConnection& connection, const std::string& table)
{
    Snapshot snapshot;
    for (auto& field : QueryRows(connection, "SHOW FIELDS FROM " + Quoted(table)))
        snapshot.fields.push_back({field[0], field[1], field[2], field[4]});
    snapshot.rows = QueryRows(connection, "SELECT * FROM " + Quoted(table));
    return snapshot;
}

const std::vector<TableCase>& Cases()
{
    static const std::vector<TableCase> cases = {
        {"integers of all widths", "index_rt_ints000",
         "id INT NOT NULL PRIMARY KEY, t TINYINT, ut TINYINT UNSIGNED, s SMALLINT, m MEDIUMINT, b BIGINT, "
         "ub BIGINT UNSIGNED NOT NULL DEFAULT 0",
         {"1, -128, 255, -32768, -8388608, -9223372036854775808, 18446744073709551615",
          "2, 127, 0, 32767, 8388607, 9223372036854775807, 0", "3, NULL, NULL, NULL, NULL, NULL, 7"}},
        {"fixed and floating point", "index_rt_nums000",
         "d DECIMAL(20,6) DEFAULT 1.5, f FLOAT, g DOUBLE NOT NULL, y YEAR",
         {"12345678901234.123456, 1.5, 3.141592653589793, 2024", "-0.000001, -0.25, -1e-300, 1901",
          "NULL, 1e30, 2.2250738585072014e-308, NULL"}},
        {"dates and times", "index_rt_time000",
         "d DATE, t TIME, dt DATETIME(3) DEFAULT '2000-01-01 00:00:00.000', "
         "ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, dn DATETIME DEFAULT CURRENT_TIMESTAMP",
         {"'2024-02-29', '-838:59:59', '2024-02-29 23:59:59.999', '2038-01-19 03:14:07', NULL",
          "'1000-01-01', '12:00:00', '1970-01-01 00:00:00.001', '1980-05-05 05:05:05', '2001-01-01 01:01:01'"}},
        {"bit, enum and set", "index_rt_bits000",
         "b1 BIT(1), b13 BIT(13) DEFAULT b'101', e ENUM('a','b''c','д') CHARACTER SET utf8mb4 NOT NULL DEFAULT 'b''c', s SET('x','y','z')",
         {"b'1', b'1111111111111', 'д', 'x,z'", "b'0', b'0', 'a', ''", "NULL, NULL, 'b''c', NULL"}},
        {"strings and blobs", "index_rt_text000",
         "c CHAR(5), v VARCHAR(300), t TEXT, bl BLOB, vb VARBINARY(20) DEFAULT 'q''x'",
         {"'ab', 'O''Neil', 'tail\\\\', 0x" + Hex(AllByteValues()) + ", ''",
          "'', '', '', '', NULL",
          "NULL, 'tab\tx', 'cr\rlf\ncrlf\r\n', 0x00001A00, 0x0D0A",
          "'\\\\', 'c:\\\\data\\\\a1', '\\\\\\\\server\\\\share\\\\', 0x5C, 0x27"}},
        {"Cyrillic in three charsets", "index_rt_cyr0000",
         "l VARCHAR(20) CHARACTER SET latin1, w VARCHAR(20) CHARACTER SET cp1251, "
         "u VARCHAR(20) CHARACTER SET utf8mb4 DEFAULT 'Ёж'",
         {"0xCFF0E8E2E5F2, 0xCFF0E8E2E5F2, 'Привет, мир 👋'", "0xFF98, 0xC0FFB8A8, 'ёЁ'"}},
        {"backticks and quotes in names", "index_rt`tick000",
         "`we``ird` INT NOT NULL, `it's` VARCHAR(5)",
         {"1, 'a'"}},
        {"a table with no rows", "index_rt_empty00", "a INT", {}},
        {"rows over several INSERT lines", "index_rt_many000",
         "id INT NOT NULL PRIMARY KEY, path VARCHAR(200) NOT NULL, note VARCHAR(50)",
         {}},
    };
    return cases;
}

}  // namespace

TEST(RoundTrip, SaveDropRestoreGivesBackEveryTableByteForByte)
{
    CScratchDatabase db("tar_roundtrip");
    std::map<std::string, Snapshot> before;
    for (const auto& c : Cases()) {
        Exec(db.Admin(), "CREATE TABLE " + Quoted(c.name) + " (" + c.columns + ")");
        for (const auto& values : c.values)
            Exec(db.Admin(), "INSERT INTO " + Quoted(c.name) + " VALUES (" + values + ")");
    }
    Exec(db.Admin(), "INSERT INTO index_rt_many000 SELECT seq, CONCAT('D:\\\\Archive\\\\cam', seq % 16, "
                     "'\\\\', LPAD(seq, 8, '0'), '.rec'), IF(seq % 7 = 0, NULL, 'запись') FROM seq_1_to_30000");
    Exec(db.Admin(), "CREATE TABLE not_an_index (a INT)");
    for (const auto& c : Cases())
        before[c.name] = Take(db.Admin(), c.name);

    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    std::string script = ReadFileBytes("morkhal_recs.sqb");
    std::size_t inserts = 0;
    for (auto at = script.find("INSERT INTO `index_rt_many000`"); at != std::string::npos;
         at = script.find("INSERT INTO `index_rt_many000`", at + 1))
        ++inserts;
    EXPECT_GE(inserts, 2u);

    // Once into a database the restore creates itself, once into one whose
    // default character set differs from the saved columns'.
    for (const char* recreate : {"", "CREATE DATABASE `tar_roundtrip` DEFAULT CHARACTER SET utf8mb4"}) {
        Exec(db.Admin(), "DROP DATABASE `tar_roundtrip`");
        if (*recreate)
            Exec(db.Admin(), recreate);
        ASSERT_TRUE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();

        auto admin = AdminConnection(db.Name());
        for (const auto& c : Cases()) {
            if (c.values.empty() && c.name != "index_rt_many000") {
                // The script's short form: an empty table is dropped, not recreated.
                EXPECT_TRUE(QueryRows(*admin, "SHOW TABLES LIKE '" + c.name + "'").empty()) << c.what;
                continue;
            }
            Snapshot after = Take(*admin, c.name);
            EXPECT_EQ(after.fields, before[c.name].fields) << c.what << recreate;
            EXPECT_EQ(after.rows.size(), before[c.name].rows.size()) << c.what << recreate;
            EXPECT_TRUE(after.rows == before[c.name].rows) << c.what << recreate;
        }
        EXPECT_TRUE(QueryRows(*admin, "SHOW TABLES LIKE 'not_an_index'").empty());
    }
}
