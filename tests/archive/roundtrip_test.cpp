/*
 * Round-trip tests of the archive index against a live server: tables are filled, saved to a
 * script, dropped or locked, restored and compared with what was there before. The first test
 * drives a table of cases through Take, which records a table's definition and rows once before
 * the save and again after each restore. The others build one small table each and change the
 * conditions the save and restore sessions meet: a time zone, a statement time limit, a bound on
 * examined rows. In each test the save comes first, because the restore reads the script it wrote.
 */
#include "archive/save/backup.h"
#include "archive/common/lasterror.h"
#include "archive/restore/restore.h"
#include "db/connectionsettings.h"
#include "tests/archive/onconnections.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

// One table to create, fill and compare. The name must differ from case to case: the tables share
// one database, and the snapshots are kept in a map under that name.
struct TableCase
{
    const char* what;
    std::string name;     // 16 bytes with "index_"
    std::string columns;  // the column list, as a user types it
    // An empty list inserts nothing; index_rt_empty00 stays that way, while index_rt_many000 is
    // filled by a statement of its own in the test.
    std::vector<std::string> values;  // each one row's VALUES list, sent with its exact bytes
    std::string options = {};         // table options after the closing parenthesis
    // SELECT * leaves out INVISIBLE columns, so the case that has one asks for "*, inv"; otherwise
    // a lost value in inv would go unnoticed.
    std::string select = "*";         // the columns compared
};

// What a table looks like to a client at one time. QueryRows gives each value as hex text, so a
// difference in a single byte shows, whatever the character set.
struct Snapshot
{
    std::vector<std::vector<std::string>> definition;
    std::vector<std::vector<std::string>> rows;
    bool operator==(const Snapshot&) const = default;
};

// Makes a backtick-quoted identifier by doubling each backtick inside the name: index_rt`tick000
// becomes `index_rt``tick000`. A backslash stays as it is, because it escapes nothing inside
// backticks.
std::string Quoted(const std::string& name)
{
    std::string out = "`";
    for (char c : name)
        out += c == '`' ? std::string("``") : std::string(1, c);
    return out + "`";
}

// Reads the definition and the rows with two separate statements, so nothing may write to the
// table between them. The rows are taken in the order the server returns them, without ORDER BY,
// and that order is part of the comparison.
Snapshot Take(CMySQLConnection& connection, const TableCase& c)
{
    return {QueryRows(connection, "SHOW CREATE TABLE " + Quoted(c.name)),
            QueryRows(connection, "SELECT " + c.select + " FROM " + Quoted(c.name))};
}

const std::vector<TableCase>& Cases()
{
    // Backslashes pass through two layers of escaping, C++ and then SQL: 'tail\\\\' here reaches
    // the server as 'tail\\' and is stored as tail with one backslash. A quote inside an SQL
    // string is doubled instead, as in 'O''Neil'.
    static const std::vector<TableCase> cases = {
        {"integers of all widths", "index_rt_ints000",
         "id INT NOT NULL PRIMARY KEY, t TINYINT, ut TINYINT UNSIGNED, s SMALLINT, m MEDIUMINT, b BIGINT, "
         "ub BIGINT UNSIGNED NOT NULL DEFAULT 0",
         {"1, -128, 255, -32768, -8388608, -9223372036854775808, 18446744073709551615",
          "2, 127, 0, 32767, 8388607, 9223372036854775807, 0", "3, NULL, NULL, NULL, NULL, NULL, 7"}},
        {"fixed and floating point", "index_rt_nums000",
         "d DECIMAL(20,6) DEFAULT 1.5, f FLOAT, g DOUBLE NOT NULL, y YEAR",
         {"12345678901234.123456, 1.5, 3.141592653589793, 2024", "-0.000001, -0.25, -1e-300, 1901",
          "NULL, 1e30, 2.2250738585072014e-308, NULL", "NULL, 123456789, 0.1e0 + 0.2e0, NULL",
          "NULL, 0.123456791, 5e-324, NULL"}},
        {"dates and times", "index_rt_time000",
         "d DATE, t TIME, dt DATETIME(3) DEFAULT '2000-01-01 00:00:00.000', "
         "ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, dn DATETIME DEFAULT CURRENT_TIMESTAMP, "
         "tc TIMESTAMP(2) NOT NULL DEFAULT '2001-02-03 04:05:06.07'",
         {"'2024-02-29', '-838:59:59', '2024-02-29 23:59:59.999', '2038-01-19 03:14:07', NULL, DEFAULT",
          "'1000-01-01', '12:00:00', '1970-01-01 00:00:00.001', '1980-05-05 05:05:05', '2001-01-01 01:01:01', "
          "'1999-12-31 23:59:59.99'"}},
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
        {"keys; AUTO_INCREMENT with a counter past the last id", "index_rt_keys000",
         "id INT NOT NULL AUTO_INCREMENT, a INT, b VARCHAR(40), c VARCHAR(100), PRIMARY KEY (id), "
         "UNIQUE KEY ua (a), KEY ab (a, b), KEY pc (c(10))",
         {"1, 1, 'x', 'long text'", "2, 2, 'y', NULL"}, "AUTO_INCREMENT=100 COMMENT='keys'"},
        {"ON UPDATE, generated and INVISIBLE columns", "index_rt_gen0000",
         "ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
         "dt DATETIME(3) DEFAULT CURRENT_TIMESTAMP(3) ON UPDATE CURRENT_TIMESTAMP(3), a INT, "
         "v INT AS (a * 2) VIRTUAL, s VARCHAR(20) AS (CONCAT('x''\\\\', a)) STORED, inv INT INVISIBLE DEFAULT 7",
         {"'2020-01-02 03:04:05', '2020-01-02 03:04:05.678', 5, DEFAULT, DEFAULT",
          "'2021-01-01 00:00:00', NULL, NULL, DEFAULT, DEFAULT"},
         "", "*, inv"},
        {"expression defaults; quotes, backslashes and line breaks in defaults", "index_rt_dflt000",
         "d DATE DEFAULT curdate(), u VARCHAR(36) DEFAULT uuid(), n INT DEFAULT (1 + 1), "
         "t TEXT DEFAULT 'q''x\\\\y\\\\', v VARCHAR(20) DEFAULT 'a\\\\b''\\\\', "
         "e VARCHAR(20) NOT NULL DEFAULT 'end\\\\', lf VARCHAR(20) DEFAULT 'a\\nb\\Z', "
         "bin VARBINARY(4) DEFAULT 0xFF0A27, pct VARCHAR(5) DEFAULT '\\\\%_'",
         {"'2001-02-03', 'u', 3, 't', 'v', 'e', 'l', 0x00, 'p'"}},
        {"non-ASCII defaults, members and comments in three charsets; a table charset of its own",
         "index_rt_cset000",
         "l VARCHAR(10) CHARACTER SET latin1 DEFAULT 'é' COMMENT 'ü latin1', "
         "w VARCHAR(10) CHARACTER SET cp1251 DEFAULT 'Ёж' COMMENT 'кириллица', "
         "u VARCHAR(10) CHARACTER SET utf8mb4 DEFAULT 'ж€' COMMENT 'юникод', "
         "el ENUM('ä','ö') CHARACTER SET latin1 DEFAULT 'ö', sw SET('б','я') CHARACTER SET cp1251, "
         "eu ENUM('я','ø') CHARACTER SET utf8mb4",
         {"0xE9, 0xA8, 'ж', 0xE4, 0xFF, 'ø'"}, "DEFAULT CHARSET=cp1251 COMMENT='таблица ü'"},
        {"MyISAM", "index_rt_myisam0", "a INT NOT NULL, KEY (a)", {"1", "2"}, "ENGINE=MyISAM"},
        {"Aria", "index_rt_aria000", "a INT NOT NULL PRIMARY KEY", {"3"}, "ENGINE=Aria TRANSACTIONAL=1"},
        {"backslashes in the names of a table and a column", "index_rt\\name000", "`a\\b` INT, `c` INT",
         {"1, 2"}},
        {"partitions", "index_rt_part000",
         "a INT NOT NULL", {"1", "20"},
         "PARTITION BY RANGE (a) (PARTITION p0 VALUES LESS THAN (10), PARTITION p1 VALUES LESS THAN MAXVALUE)"},
        {"system versioning: current rows", "index_rt_vers000", "a INT", {"1"}, "WITH SYSTEM VERSIONING"},
        {"UUID, INET4, INET6 and geometry", "index_rt_uuid000", "u UUID, i4 INET4, i6 INET6, g GEOMETRY, p POINT",
         {"_latin1'6aa282a4-fc51-11f1-a622-02fc00000001', _latin1'1.2.3.4', _latin1'::1', "
          "ST_GeomFromText('LINESTRING(0 0, 1 2.5)'), POINT(3, 4)",
          "_latin1'00112233-4455-6677-8899-aabbccddeeff', _latin1'255.255.255.255', _latin1'fe80::5c27:a0d', "
          "NULL, NULL",
          "NULL, NULL, NULL, NULL, NULL"}},
    };
    return cases;
}

}  // namespace

TEST(RoundTrip, SaveDropRestoreGivesBackEveryTableByteForByte)
{
    CScratchDatabase db("tar_roundtrip");
    std::map<std::string, Snapshot> before;
    for (const auto& c : Cases()) {
        // Definitions as a user types them; values with their own bytes.
        Exec(db.Admin(), "SET NAMES utf8mb4");
        // Sent under utf8mb4, so that the server converts non-ASCII defaults, ENUM members and
        // comments from the encoding of this source into each column's own character set.
        Exec(db.Admin(), "CREATE TABLE " + Quoted(c.name) + " (" + c.columns + ") " + c.options);
        // From here string literals are binary, and their bytes go into a column without
        // conversion. This is why the UUID and INET values carry _latin1, which marks them as
        // text. The setting also stays in force after the loop, for the bulk insert and the first
        // snapshots.
        Exec(db.Admin(), "SET NAMES binary");
        for (const auto& values : c.values)
            Exec(db.Admin(), "INSERT INTO " + Quoted(c.name) + " VALUES (" + values + ")");
    }
    // Row 7, for example, gets the path D:\Archive\cam7\00000007.rec and a NULL note, since 7 % 7
    // = 0. At about 28 bytes a path, 30000 rows come to well over a megabyte of script, enough to
    // need more than one INSERT.
    Exec(db.Admin(), "INSERT INTO index_rt_many000 SELECT seq, CONCAT('D:\\\\Archive\\\\cam', seq % 16, "
                     "'\\\\', LPAD(seq, 8, '0'), '.rec'), IF(seq % 7 = 0, NULL, 'запись') FROM seq_1_to_30000");
    // Leaves a history row with a = 1 behind the current row with a = 2. A plain SELECT sees only
    // the current one, so that is what has to come back.
    Exec(db.Admin(), "UPDATE index_rt_vers000 SET a = 2");
    // Two things the script must leave out: a table without the index_ prefix, and below it a view
    // that has the prefix but is no table.
    Exec(db.Admin(), "CREATE TABLE not_an_index (a INT)");
    Exec(db.Admin(), "CREATE VIEW index_rt_view000 AS SELECT a FROM not_an_index");
    // Taken after the last write and before the save, so that the snapshots and the script
    // describe the same state.
    for (const auto& c : Cases())
        before[c.name] = Take(db.Admin(), c);

    // Has to exist before the save: the script's relative name resolves inside this directory.
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    std::string script = ReadFileBytes("morkhal_recs.sqb");
    std::size_t inserts = 0;
    // Counts the INSERT statements for the large table. Searching on from at + 1 steps past the
    // match just found.
    for (auto at = script.find("INSERT INTO `index_rt_many000`"); at != std::string::npos;
         at = script.find("INSERT INTO `index_rt_many000`", at + 1))
        ++inserts;
    EXPECT_GE(inserts, 2u);

    // Once into a database the restore creates itself, once into one whose
    // default character set differs from the saved columns'.
    for (const char* recreate : {"", "CREATE DATABASE `tar_roundtrip` DEFAULT CHARACTER SET utf8mb4"}) {
        // The first pass drops the original tables and the second drops those of the first
        // restore, so whatever is compared below can only have come from the script.
        Exec(db.Admin(), "DROP DATABASE `tar_roundtrip`");
        if (*recreate)
            Exec(db.Admin(), recreate);
        ASSERT_TRUE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();

        // A new connection, because dropping a session's default database leaves that session
        // without one, and the queries below name tables without a database.
        auto admin = AdminConnection(db.Name());
        for (const auto& c : Cases()) {
            Snapshot after = Take(*admin, c);
            // The checks in this loop do not stop the test, so one run reports each table that
            // differs.
            EXPECT_EQ(after.definition, before[c.name].definition) << c.what << recreate;
            EXPECT_EQ(after.rows.size(), before[c.name].rows.size()) << c.what << recreate;
            // A plain truth check, so a mismatch among 30000 rows does not print the rows
            // themselves.
            EXPECT_TRUE(after.rows == before[c.name].rows) << c.what << recreate;
        }
        EXPECT_TRUE(QueryRows(*admin, "SHOW TABLES LIKE 'not_an_index'").empty());
        EXPECT_TRUE(QueryRows(*admin, "SHOW TABLES LIKE 'index_rt_view000'").empty());
        // The recorder's next insert leaves the id out.
        Exec(*admin, "INSERT INTO index_rt_keys000 (a) VALUES (3)");
        // The table was created with AUTO_INCREMENT=100 and holds ids 1 and 2, so the new row must
        // get 100; had the counter been lost, it would get 3. The insert comes after this table's
        // comparison, which it would otherwise upset, and the next pass starts from a fresh
        // restore.
        EXPECT_EQ(QueryRows(*admin, "SELECT MAX(id) FROM index_rt_keys000"),
                  (std::vector<std::vector<std::string>>{{Hex("100")}}));
    }
}

// The two instants of the hour that repeats when daylight saving ends show
// the same local time. The save reads them in UTC, whatever zone its
// session would start in, and the script restores them in UTC.
TEST(RoundTrip, TimestampsOfTheRepeatedDaylightSavingHourStayApart)
{
    CScratchDatabase db("tar_roundtrip_dst");
    // Named zones are loaded into the private test server when the tool is
    // there; without them only the UTC reading itself is checked.
    const bool bZone = HasNamedTimeZone(db.Admin(), "Europe/Berlin");
    // Makes the literals below UTC times. In Berlin 00:30 UTC is 02:30 summer time and 01:30 UTC
    // is 02:30 winter time, so both rows show the same clock time there.
    Exec(db.Admin(), "SET time_zone = '+00:00'");
    Exec(db.Admin(), "CREATE TABLE index_rt_dst0000 (id INT NOT NULL PRIMARY KEY, ts TIMESTAMP NULL)");
    Exec(db.Admin(), "INSERT INTO index_rt_dst0000 VALUES (1, '2023-10-29 00:30:00'), (2, '2023-10-29 01:30:00')");
    // UNIX_TIMESTAMP of a TIMESTAMP column gives the stored instant whatever the session's zone,
    // so this query still works at the end, when this session may be in Berlin time. The two
    // values expected are 3600 seconds apart.
    const std::string select = "SELECT id, UNIX_TIMESTAMP(ts) FROM index_rt_dst0000 ORDER BY id";
    const auto expected = std::vector<std::vector<std::string>>{{Hex("1"), Hex("1698539400")},
                                                                {Hex("2"), Hex("1698543000")}};
    ASSERT_EQ(QueryRows(db.Admin(), select), expected);

    CTempDir dir;
    // Declared outside the if so that the setting lasts through both the save and the restore; it
    // stays empty when the server does not know the zone.
    std::optional<CSessionInitCommand> berlin;
    if (bZone) {
        Exec(db.Admin(), "SET time_zone = 'Europe/Berlin'");
        // Proves the trap is set: as local text the two instants are one value. Were they
        // distinct, a save in local time would pass as well.
        ASSERT_EQ(QueryRows(db.Admin(), "SELECT COUNT(DISTINCT CAST(ts AS CHAR)) FROM index_rt_dst0000"),
                  (std::vector<std::vector<std::string>>{{Hex("1")}}));
        // Every session of the program starts in that zone.
        berlin.emplace("SET time_zone='Europe/Berlin'");
    }
    bool saved = BackupArchiveIndex(db.Name(), "morkhal_recs.sqb");
    Exec(db.Admin(), "DROP TABLE index_rt_dst0000");
    // A failed save skips the restore, and the single assertion below covers both steps.
    bool restored = saved && RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb");
    ASSERT_TRUE(restored) << TakeLastError();
    EXPECT_EQ(QueryRows(db.Admin(), select), expected);
}

// A server's limit on how long a statement may run, meant for runaway
// queries, cuts neither a save nor a restore short: each waits here longer
// than the limit for a table that a client keeps locked, as it would read
// or count a large table for longer, and then ends clean.
TEST(RoundTrip, ServersLimitOnAStatementsTimeCutsNothingShort)
{
    CScratchDatabase db("tar_rt_stmt_time");
    const std::string table = "index_rt_time001";
    Exec(db.Admin(), "CREATE TABLE " + table + " (a INT PRIMARY KEY)");
    Exec(db.Admin(), "INSERT INTO " + table + " SELECT seq FROM seq_1_to_100");
    // A session of its own, since table locks belong to the session that takes them and only it
    // can release them.
    auto locker = AdminConnection(db.Name());
    CTempDir dir;
    // The save runs first, as the restore needs its script. Each pass takes the lock anew; the
    // jthread joins at the end of the pass, so the lock is released before the next one asks for
    // it.
    for (bool bSave : {true, false}) {
        Exec(*locker, "LOCK TABLES " + table + " WRITE");
        std::jthread unlock([&] {
            // Three times the limit of 0.5 seconds set below, so a statement still subject to that
            // limit would be cut off while it waits for the lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            Exec(*locker, "UNLOCK TABLES");
        });
        CSessionInitCommand limit("SET SESSION max_statement_time = 0.5");
        EXPECT_TRUE(bSave ? SaveOn(1, db.Name(), "morkhal_recs.sqb") : RestoreOn(1, db.Name()))
            << (bSave ? "save: " : "restore: ") << TakeLastError();
    }
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT COUNT(*) FROM " + table),
              (std::vector<std::vector<std::string>>{{Hex("100")}}));
}

// Nor does a server's bound on the rows a query may examine: a save reads
// every row of a table, and a restore counts them.
TEST(RoundTrip, ServersBoundOnTheRowsAQueryExaminesRefusesNoSaveOrRestore)
{
    CScratchDatabase db("tar_rt_join_size");
    const std::string table = "index_rt_join001";
    Exec(db.Admin(), "CREATE TABLE " + table + " (a INT PRIMARY KEY)");
    Exec(db.Admin(), "INSERT INTO " + table + " SELECT seq FROM seq_1_to_100");
    CTempDir dir;
    // Set only after the table is filled, and a tenth of its 100 rows. Giving max_join_size a
    // value also turns sql_big_selects off, which makes the server refuse a SELECT it expects to
    // examine more rows than that.
    CSessionInitCommand bound("SET SESSION max_join_size = 10");
    ASSERT_TRUE(SaveOn(1, db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    EXPECT_TRUE(RestoreOn(1, db.Name())) << TakeLastError();
    // This session was opened before the bound was set, so its own count is not refused.
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT COUNT(*) FROM " + table),
              (std::vector<std::vector<std::string>>{{Hex("100")}}));
}
